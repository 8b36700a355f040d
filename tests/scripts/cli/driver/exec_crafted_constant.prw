// A bytecode file whose instruction names a constant the pool lacks is
// refused at load.
// args: exec {dir}/crafted_constant.bytecode
// expect error
