// The training steps of mlp_bench as a program: inputs [64, 784], a ReLU
// hidden layer of 256, 10 classes, SoftmaxCE and Adam through the Variable,
// Linear and Adam classes. Prints the best rate of 5 runs of 50 steps.
#define STEPS  50
#define RUNS   5

User Function MlpTrain()
    Local oX := Variable():New(Tensor():Rand({64, 784}, 1))
    Local oFirst := Linear():New(784, 256, 0.05)
    Local oSecond := Linear():New(256, 10, 0.1)
    Local aParams := {oFirst:Params()[1], oFirst:Params()[2], oSecond:Params()[1], oSecond:Params()[2]}
    Local oAdam := Adam():New(aParams, 0.001)
    Local aTargets := {}
    Local nBest := 0
    Local nRun, nStep, nStart, oLoss

    For nStep := 1 To 64
        AAdd(aTargets, (nStep % 10) + 1)
    Next
    For nRun := 1 To RUNS
        nStart := Seconds()
        For nStep := 1 To STEPS
            oLoss := oSecond:Forward(oFirst:Forward(oX):Relu()):SoftmaxCE(aTargets)
            oAdam:ZeroGrad()
            oLoss:Backward()
            oAdam:Step()
        Next
        nBest := Max(nBest, STEPS / (Seconds() - nStart))
    Next
    ConOut("steps/s " + LTrim(Str(nBest, 12, 1)) + "  last loss " + LTrim(Str(oLoss:Value():Get({1}), 12, 6)))
Return
