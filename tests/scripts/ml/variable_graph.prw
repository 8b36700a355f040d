// A Variable shares its Tensor; operations answer new Variables; BACKWARD
// answers self and fills the gradients, which add up until an optimiser's
// ZEROGRAD clears them. Rows and classes are 1-based.
Local t := Tensor():FromArray({1, 2, 3, 4, 5, 6}, {3, 2})
Local x := Variable():New(t)
t:Set({1, 1}, 10)
ConOut(x:Value():Get({1, 1}))                   // expect: 10
ConOut(x:Grad():Shape(), x:Grad():ToArray())    // expect: {3, 2} {0, 0, 0, 0, 0, 0}
Local r := x:IndexRows({1, 1})
ConOut(r:Value():Shape(), r:Value():ToArray())  // expect: {2, 2} {10, 2, 10, 2}
Local loss := r:Sum()
ConOut(loss:Backward() == loss)                 // expect: .T.
ConOut(x:Grad():ToArray())                      // expect: {2, 2, 0, 0, 0, 0}
// The root alone is reseeded: r passes on all it has gathered, 1 + 1 per
// element, and x adds twice that to the 2 it holds.
loss:Backward()
ConOut(x:Grad():ToArray())                      // expect: {6, 6, 0, 0, 0, 0}
SGD():New({x}, 0.5):ZeroGrad()
ConOut(x:Grad():ToArray())                      // expect: {0, 0, 0, 0, 0, 0}

// The classes 1 and 3: each row's target is its largest logit.
Local logits := Variable():FromArray({2, 0, 0, 0, 0, 2}, {2, 3})
Local ce := logits:SoftmaxCE({1, 3})
ConOut(Round(ce:Value():Get({1}), 6))           // expect: 0.239545
ce:Backward()
ConOut(Round(logits:Grad():Get({1, 1}), 6), Round(logits:Grad():Get({2, 1}), 6)) // expect: -0.106507 0.053253

Local w := Variable():FromArray({1, -1}, {2, 1})
Local y := x:MatMul(w):Tanh():Reshape({3}):Mean()
ConOut(y:Value():Shape())                       // expect: {1}
y:Backward()
ConOut(w:Grad():Shape())                        // expect: {2, 1}

Local target := Variable():FromArray({0, 0, 0, 0, 0, 0}, {3, 2})
Local m := x:Mul(x):Add(x):Relu():Sigmoid():Gelu():MSE(target)
m:Backward()
ConOut(target:Grad():ToArray())                 // expect: {0, 0, 0, 0, 0, 0}
