// Every DEC_ failure is a language error that TRY/CATCH catches, with its
// text; a power too large to hold is refused the same way.
User Function Main()
    Local d := Dec_Create("2.5", 5, 1), z := Dec_Create("0", 5, 2), w := Dec_Create("2", 5, 0)
    ConOut(Attempt({|| Dec_Create(.T., 5, 2)}))        // expect: DEC_CREATE: xValue deve ser caractere ou numérico
    ConOut(Attempt({|| Dec_Create()}))                 // expect: DEC_CREATE: xValue deve ser caractere ou numérico
    ConOut(Attempt({|| Dec_Create(d, 5, 2)}))          // expect: DEC_CREATE: xValue deve ser caractere ou numérico
    ConOut(Attempt({|| Dec_Add(d, 1)}))                // expect: DEC_ADD: dLeft e dRight devem ser decimais de ponto fixo
    ConOut(Attempt({|| Dec_Sub(1, d)}))                // expect: DEC_SUB: dLeft e dRight devem ser decimais de ponto fixo
    ConOut(Attempt({|| Dec_Mul(d)}))                   // expect: DEC_MUL: dLeft e dRight devem ser decimais de ponto fixo
    ConOut(Attempt({|| Dec_Div(d, z)}))                // expect: DEC_DIV: divisão por zero
    ConOut(Attempt({|| Dec_Div("1", z)}))              // expect: DEC_DIV: dLeft e dRight devem ser decimais de ponto fixo
    ConOut(Attempt({|| Dec_Mod(d, z)}))                // expect: DEC_MOD: divisão por zero
    ConOut(Attempt({|| Dec_Pow(d, {})}))               // expect: DEC_POW: dLeft e dRight devem ser decimais de ponto fixo
    ConOut(Attempt({|| Dec_Rescale(2.5, 0)}))          // expect: DEC_RESCALE: dNum deve ser um decimal de ponto fixo
    ConOut(Attempt({|| Dec_Rescale(d, 5)}))            // expect: DEC_RESCALE: nScale deve ser maior ou igual a zero e menor que a precisão de dNum
    ConOut(Attempt({|| Dec_Rescale(d, -1, 7)}))        // expect: DEC_RESCALE: nScale deve ser maior ou igual a zero e menor que a precisão de dNum
    ConOut(Attempt({|| Dec_Rescale(d, 0, 3)}))         // expect: DEC_RESCALE: nRound deve ser 0, 1 ou 2
    ConOut(Attempt({|| Dec_Resize(d, 64, 0)}))         // expect: DEC_RESIZE: nPrecision deve ser maior que zero e menor que 64
    ConOut(Attempt({|| Dec_Resize(d, 5, 5, 9)}))       // expect: DEC_RESIZE: nScale deve ser maior ou igual a zero e menor que nPrecision
    ConOut(Attempt({|| Dec_Resize(d, 5, 0, -1)}))      // expect: DEC_RESIZE: nRound deve ser 0, 1 ou 2
    ConOut(Attempt({|| Dec_Resize("x", 5, 0)}))        // expect: DEC_RESIZE: dNum deve ser um decimal de ponto fixo
    ConOut(Attempt({|| Dec_Round(w, 0)}))              // expect: DEC_ROUND: nRound deve ser >= 0 e menor que a escala de dNum
    ConOut(Attempt({|| Dec_Round(d, 1)}))              // expect: DEC_ROUND: nRound deve ser >= 0 e menor que a escala de dNum
    ConOut(Attempt({|| Dec_Round(Nil, 0)}))            // expect: DEC_ROUND: dNum deve ser um decimal de ponto fixo
    ConOut(Attempt({|| Dec_Pow(w, Dec_Create("1000000000", 10, 0))}))    // expect: DEC_POW: o resultado excede o limite de 100000 dígitos
    ConOut(Attempt({|| Dec_Create("1e100000", 5, 0)}))                  // expect: DEC_CREATE: o resultado excede o limite de 100000 dígitos
    ConOut(Attempt({|| Dec_Div(d, w)}))                // expect: 1.2500000 ok
Return

Static Function Attempt(bWork)
    Local oErr, cResult
    Try
        cResult := "" + Eval(bWork) + " ok"
    Catch oErr
        cResult := oErr:Description
    EndTry
Return cResult
