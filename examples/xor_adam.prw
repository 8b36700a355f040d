// Trains a two-layer network on XOR with Adam and prints the loss as it
// falls, until it drops below a threshold.
// Run it: morlac run examples/xor_adam.prw
#define THRESHOLD  0.001
#define MAX_EPOCHS 3000

User Function XorAdam()
    Local oX := Variable():FromArray({0, 0, 0, 1, 1, 0, 1, 1}, {4, 2})
    Local oY := Variable():FromArray({0, 1, 1, 0}, {4, 1})
    Local oHidden := Linear():New(2, 8, 1)
    Local oOutput := Linear():New(8, 1, 1)
    Local oAdam := Adam():New(Parameters({oHidden, oOutput}), 0.05)
    Local oPred, oLoss
    Local nLoss := 1
    Local nEpoch := 0
    Local nI

    ConOut("XOR: 2 -> 8 (tanh) -> 1 (sigmoid), Adam 0.05, loss MSE")
    Do While nLoss >= THRESHOLD .And. nEpoch < MAX_EPOCHS
        nEpoch++
        oPred := oOutput:Forward(oHidden:Forward(oX):Tanh()):Sigmoid()
        oLoss := oPred:MSE(oY)
        oAdam:ZeroGrad()
        oLoss:Backward()
        oAdam:Step()
        nLoss := oLoss:Value():Get({1})
        If nEpoch == 1 .Or. nEpoch % 25 == 0
            ConOut("epoch " + LTrim(Str(nEpoch)) + "  loss " + LTrim(Str(nLoss, 10, 6)))
        EndIf
    EndDo
    ConOut("epoch " + LTrim(Str(nEpoch)) + "  loss " + LTrim(Str(nLoss, 10, 6)))
    If nLoss < THRESHOLD
        ConOut("loss below " + LTrim(Str(THRESHOLD, 10, 3)) + " after " + LTrim(Str(nEpoch)) + " epochs")
    Else
        ConOut("loss still " + LTrim(Str(nLoss, 10, 6)) + " after " + LTrim(Str(nEpoch)) + " epochs")
    EndIf
    For nI := 1 To 4
        ConOut(LTrim(Str(oX:Value():Get({nI, 1}))) + " xor " + LTrim(Str(oX:Value():Get({nI, 2}))) + " = " + ;
               LTrim(Str(oPred:Value():Get({nI, 1}), 6, 3)))
    Next
Return

// The parameters of every layer in the list, in order.
Static Function Parameters(aLayers)
    Local aParams := {}
    AEval(aLayers, {|oLayer| AEval(oLayer:Params(), {|oParam| AAdd(aParams, oParam)})})
Return aParams
