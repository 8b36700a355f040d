// Vectors of any dimension as arrays of numbers; a non-array is the empty
// vector, elements count by their numeric view, results are new arrays.
User Function Main()
    Local a := {1, 2}
    ConOut(VecDot({1, 2, 3}, {4, 5, 6}), VecDot({}, {}), VecDot(1, 2))     // expect: 32 0 0
    ConOut(VecCross({1, 0, 0}, {0, 1, 0}), VecCross({1, 2, 3}, {4, 5, 6})) // expect: {0, 0, 1} {-3, 6, -3}
    ConOut(VecNorm({3, 4}), VecNorm({}), VecNorm(5), VecNormalize({3, 4})) // expect: 5 0 0 {0.6, 0.8}
    ConOut(VecDist({0, 0}, {3, 4}), VecDist({1, 1, 1}, {1, 1, 1}))         // expect: 5 0
    ConOut(VecAngle({1, 0}, {0, 1}), VecAngle({1, 0}, {-2, 0}), VecAngle({0.1, 0.7}, {0.1, 0.7}))  // expect: 1.5707963267949 3.14159265358979 0
    ConOut(VecAdd(a, {3, 4}), VecSub({5, 5}, a), VecAdd(1, 2), a)          // expect: {4, 6} {4, 3} {} {1, 2}
    ConOut(VecScale(a, 3), VecScale(a), VecScale(7, 3))                    // expect: {3, 6} {0, 0} {}
    ConOut(VecScale({.T., "2", Nil}, 1))                                   // expect: {1, 2, 0}
    ConOut(RotateVec2({1, 0}, ATn2(1, 0)))                                 // expect: {6.12323399573677e-17, 1}
    ConOut(RotateVec3({0, 0, 1}, "X", ATn2(1, 0)))                         // expect: {0, -1, 6.12323399573677e-17}
    ConOut(RotateVec3({0, 0, 1}, "y", ATn2(1, 0)))                         // expect: {1, 0, 6.12323399573677e-17}
    ConOut(RotateVec3({1, 0, 5}, "q", ATn2(1, 0)))                         // expect: {6.12323399573677e-17, 1, 5}
    ConOut(RotateVec3({1, 0, 5}, Nil, ATn2(1, 0)))                         // expect: {6.12323399573677e-17, 1, 5}
    ConOut(RotateVec3({1, 2, 3}))                                          // expect: {1, 2, 3}
    ConOut(Caught({|| VecDot({1, 2}, {1, 2, 3})}))                         // expect: VecDot: dimensões diferentes
    ConOut(Caught({|| VecCross({1, 0}, {0, 1})}))                          // expect: VecCross: requer vetores 3D
    ConOut(Caught({|| VecNormalize({0, 0})}), Caught({|| VecNormalize({})}))  // expect: VecNormalize: vetor nulo VecNormalize: vetor nulo
    ConOut(Caught({|| VecDist({1}, {})}))                                  // expect: VecDist: dimensões diferentes
    ConOut(Caught({|| VecAngle({1}, {1, 2})}))                             // expect: VecAngle: dimensões diferentes
    ConOut(Caught({|| VecAngle({0, 0}, {1, 0})}))                          // expect: VecAngle: vetor nulo
    ConOut(Caught({|| VecAdd({1}, {1, 2})}))                               // expect: VecAdd: dimensões diferentes
    ConOut(Caught({|| VecSub({1}, 1)}))                                    // expect: VecSub: dimensões diferentes
    ConOut(Caught({|| RotateVec2({1, 2, 3}, 1)}))                          // expect: RotateVec2: requer vetor 2D
    ConOut(Caught({|| RotateVec3({1, 2}, "x", 1)}))                        // expect: RotateVec3: requer vetor 3D
Return

// The description of the error the block raises.
Static Function Caught(bCode)
    Local oErr
    Try
        Eval(bCode)
        Return "no error"
    Catch oErr
        Return oErr:Description
    EndTry
Return "unreachable"
