// A tiny character model: each character is predicted from the two before
// it (Embedding, then Linear, trained on SoftmaxCE with Adam); after
// training it writes the text again from its first two characters.
// Run it: morlac run examples/char_model.prw
#define TEXT       "hello world "
#define DIM        8
#define STEPS      300
#define THRESHOLD  0.02

User Function CharModel()
    Local aVocab := {}
    Local aIds := {}
    Local aContext := {}
    Local aTargets := {}
    Local nLen := Len(TEXT)
    Local oEmbed, oOut, oAdam, oLoss
    Local nStep, nI, nLoss
    Local cText

    // The vocabulary in order of first appearance; ids are 1-based.
    For nI := 1 To nLen
        If AScan(aVocab, SubStr(TEXT, nI, 1)) == 0
            AAdd(aVocab, SubStr(TEXT, nI, 1))
        EndIf
        AAdd(aIds, AScan(aVocab, SubStr(TEXT, nI, 1)))
    Next
    // Every position of the text read as a loop: two characters, then the next.
    For nI := 1 To nLen
        AAdd(aContext, aIds[nI])
        AAdd(aContext, aIds[(nI % nLen) + 1])
        AAdd(aTargets, aIds[((nI + 1) % nLen) + 1])
    Next

    oEmbed := Embedding():New(Len(aVocab), DIM, 0.1)
    oOut := Linear():New(2 * DIM, Len(aVocab), 0.1)
    oAdam := Adam():New({oEmbed:Params()[1], oOut:Params()[1], oOut:Params()[2]}, 0.02)
    ConOut("characters: " + LTrim(Str(Len(aVocab))) + ", contexts: " + LTrim(Str(nLen)))
    For nStep := 1 To STEPS
        oLoss := Logits(oEmbed, oOut, aContext):SoftmaxCE(aTargets)
        oAdam:ZeroGrad()
        oLoss:Backward()
        oAdam:Step()
        nLoss := oLoss:Value():Get({1})
        If nStep == 1 .Or. nStep % 20 == 0
            ConOut("step " + LTrim(Str(nStep)) + "  loss " + LTrim(Str(nLoss, 10, 4)))
        EndIf
        If nLoss < THRESHOLD
            Exit
        EndIf
    Next
    If nLoss < THRESHOLD
        ConOut("loss below " + LTrim(Str(THRESHOLD, 10, 2)) + " after " + LTrim(Str(nStep)) + " steps")
    Else
        ConOut("loss still " + LTrim(Str(nLoss, 10, 4)) + " after " + LTrim(Str(STEPS)) + " steps")
    EndIf

    // Greedy writing: the likeliest next character, again and again.
    cText := aVocab[aIds[1]] + aVocab[aIds[2]]
    aContext := {aIds[1], aIds[2]}
    For nI := 1 To 2 * nLen - 2
        AAdd(aContext, Logits(oEmbed, oOut, aContext):Value():Argmax())
        ADel(aContext, 1)
        ASize(aContext, 2)
        cText += aVocab[aContext[2]]
    Next
    ConOut("sample: " + cText)
Return

// The logits [N, vocabulary] for N contexts of two ids each, given flat.
Static Function Logits(oEmbed, oOut, aContext)
    Local nRows := Len(aContext) / 2
Return oOut:Forward(oEmbed:Forward(aContext):Reshape({nRows, 2 * DIM}))
