// The LLM class on a synthetic model that the test writes: NEW answers the
// object, TOKENIZE and DECODE round trips, GENERATE reproducible from the
// fixed seed (greedy and sampled), continuing one context, stopping at the
// end-of-text token, and CLOSE.
// env: LLM_FIXTURE={dir}/../../unit/ml/llm_fixture.py
// env: LLM_DIR={tmp}
Local cDir := GetEnv("LLM_DIR"), cModel := cDir + "/model.gguf", cEos := cDir + "/eos.gguf"
Local o, o2, cText, cFirst, a, i

ProcRun("python3", {GetEnv("LLM_FIXTURE"), "model", cModel, "--seed", "4"})
// The same weights, with the third token greedy decoding makes after "the
// quick" (id 68) taken as the end-of-text token.
ProcRun("python3", {GetEnv("LLM_FIXTURE"), "model", cEos, "--seed", "4", "--eos-token", "68"})

o := LLM()
ConOut(ValType(o), GetClassName(o))                  // expect: O LLM
ConOut(o:New(cModel) == o)                            // expect: .T.

// Token ids are the model's own, from 0; no beginning-of-text id is added.
ConOut(o:Tokenize("the quick"))                       // expect: {116, 257, 32, 113, 117, 105, 99, 107}
ConOut(Len(o:Tokenize("")))                           // expect: 0
ConOut(o:Decode(o:Tokenize()))                        // expect: Nil
ConOut("[" + o:Decode({}) + "]", "[" + o:Decode({-1, 99999, 1e12}) + "]")  // expect: [] []
a := {"hello world, the fox", "it's 2024: naïve cafés!", "  tabs" + Chr(9) + "and" + Chr(10) + "lines  "}
For i := 1 To Len(a)
    ConOut(o:Decode(o:Tokenize(a[i])) == a[i])
Next
// expect: .T.
// expect: .T.
// expect: .T.
ConOut(o:Decode({116, 257, 32.9}))                    // expect: the 

// Two objects from one file generate the same text, greedy and sampled.
cFirst := o:Generate("the quick", 8)
o2 := LLM():New(cModel)
ConOut(Len(cFirst) > 0, o2:Generate("the quick", 8) == cFirst)  // expect: .T. .T.
ConOut(LLM():New(cModel):Generate("a", 6, 0.8) == LLM():New(cModel):Generate("a", 6, 0.8))  // expect: .T.
ConOut(LLM():New(cModel):Generate("a", 6, 0.8) == LLM():New(cModel):Generate("a", 6))  // expect: .F.

// A second call continues the context of the first.
ConOut(o:Generate("the", 6) == LLM():New(cModel):Generate("the", 6))  // expect: .F.

// No tokens asked: nothing generated, the prompt still fed.
ConOut("[" + o2:Generate("x", 0) + "]", "[" + o2:Generate("x", -3) + "]", "[" + o2:Generate("x", Nil) + "]")  // expect: [] [] []

// The end-of-text token ends the text and is not part of it.
ConOut(LLM():New(cEos):Generate("the quick", 10) == LLM():New(cModel):Generate("the quick", 2))  // expect: .T.

ConOut(o:Close(), o:Close())                          // expect: Nil Nil
ConOut(o:New(cModel) == o, Len(o:Tokenize("ab")))     // expect: .T. 2
