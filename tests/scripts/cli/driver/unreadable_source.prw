// A source that cannot be read is a command error.
// args: run {dir}/no-such-file.prw
// expect error
