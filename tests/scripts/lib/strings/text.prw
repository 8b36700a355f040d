// The text built-ins, one case per line. Q() brackets a text so blanks at
// either end show; B() lists a text's bytes. Chr() of a code point above 127
// gives its UTF-8 bytes, and Left(Chr(233), 1) is a lone byte that is not
// valid UTF-8 (as in a Windows-1252 field).
User Function Main()
    Local cLone := Left(Chr(233), 1), oErr, a

    // Trimming
    ConOut(Q(AllTrim(" " + Chr(9) + "a b" + Chr(13) + Chr(10) + " ")))  // expect: [a b]
    ConOut(Q(AllTrim(Chr(12) + "x" + Chr(11))))                        // expect: [x]
    ConOut(Q(AllTrim(Chr(160) + "x" + Chr(8195) + Chr(133))))          // expect: [x]
    ConOut(Q(AllTrim(" " + Chr(9) + Chr(10) + " ")))                   // expect: []
    ConOut(B(AllTrim(" " + Left(Chr(160), 1) + " ")))                  // expect: C2
    ConOut(B(RTrim("x" + Chr(12))), B(RTrim("x" + Chr(11) + " ")))     // expect: 78 0C 78 0B
    ConOut(Q(LTrim(Chr(13) + Chr(10) + Chr(9) + " a ")))               // expect: [a ]
    ConOut(Q(RTrim(" a " + Chr(9) + Chr(13) + Chr(10))), Q(Trim(" a  ")))  // expect: [ a] [ a]
    ConOut(Q(AllTrim(5)), Q(Trim(Nil)))                                // expect: [5] [Nil]

    // Substrings
    ConOut(Q(SubStr("abc", 0)), Q(SubStr("abc", -5)), Q(SubStr("abc", 3)))     // expect: [abc] [abc] [c]
    ConOut(Q(SubStr("abc", 4)), Q(SubStr("abc", 2, 0)), Q(SubStr("abc", 2, 10)))  // expect: [] [] [bc]
    ConOut(Q(SubStr("abc", 2, Nil)), Q(SubStr("abc", 2, -1)), Q(SubStr("abc", 2.9, 1.9)))  // expect: [] [] [b]
    ConOut(Q(SubStr("abc", 2, 1e30)), Q(SubStr("abc", -1e30, 2)))      // expect: [bc] [ab]
    ConOut(B(SubStr(Chr(233), 2)))                                      // expect: A9
    ConOut(Q(Left("abc", 2)), Q(Left("abc", 0)), Q(Left("abc", -1)), Q(Left("abc", 9)))    // expect: [ab] [] [] [abc]
    ConOut(Q(Right("abc", 2)), Q(Right("abc", 0)), Q(Right("abc", -1)), Q(Right("abc", 9)))  // expect: [bc] [] [] [abc]
    ConOut(Q(Stuff("abc", 2, 1, "XY")), Q(Stuff("abc", 4, 2, "X")), Q(Stuff("abc", 2, -1, "X")))  // expect: [aXYc] [abcX] [aXbc]
    ConOut(Q(Stuff("abc", 2, 1)), Q(Stuff("abc", 0, 2, "")), Q(Stuff("abc", 2, 99, "Z")))  // expect: [aNilc] [c] [aZ]
    ConOut(Q(Stuff("abc", 9, 0, "Z")), Q(Stuff("", 1, 1, "Z")))         // expect: [abcZ] [Z]

    // Replacement
    ConOut(Q(StrTran("aaa", "aa", "b")), Q(StrTran("abc", "b")), Q(StrTran("ab", "", "-")))  // expect: [ba] [ac] [-a-b-]
    ConOut(Q(StrTran("a.b.c", ".", "::")), Q(StrTran("abc", "x", "y")), Q(StrTran("", "", "-")))  // expect: [a::b::c] [abc] [-]
    ConOut(Q(StrTran("aXbXc", "X", "", 1, 1)), Q(StrTran("a Nil b", Nil, "-")))  // expect: [abXc] [a - b]
    ConOut(B(StrTran(Chr(233) + cLone, "", "-")))                       // expect: 2D C3 A9 2D C3 2D

    // Search
    ConOut(At("", "abc"), RAt("", "abc"), AtC("", "abc"), RAtC("", "abc"))  // expect: 0 0 1 4
    ConOut(At("b", "abcb"), RAt("b", "abcb"), AtC("B", "abc"), RAtC("B", "aBcb"))  // expect: 2 4 2 4
    ConOut(At("x", "abc"), RAt("abcd", "abc"), At("bc", "abcbc"), RAt("bc", "abcbc"))  // expect: 0 0 2 4
    ConOut(AtC("É", "xé"), RAtC("X", "ÉxX"), At(Chr(233), "aé"))        // expect: 2 4 2

    // Case
    ConOut(Upper("abc-xyz 09"), Lower("ABC-XYZ 09"), Len(Upper("abcdefghij")))  // expect: ABC-XYZ 09 abc-xyz 09 10
    ConOut(Upper("ação"), Lower("AÇÃO"), Upper("straße"))              // expect: AÇÃO ação STRAßE
    ConOut(B(Upper(cLone + "a" + Chr(233))), B(Lower(cLone + "A")))      // expect: C3 41 C3 89 C3 61
    ConOut(Q(CapsLock("hELLO wORLD")), Q(CapsLock("")), Q(CapsLock("éCOLE")))  // expect: [Hello world] [] [École]
    ConOut(Q(Proper("  hELLO   wORLD ")), Q(Proper("")), Q(Proper(" " + Chr(9) + " ")))  // expect: [Hello World] [] []
    ConOut(Q(Proper("a" + Chr(9) + "b" + Chr(10) + Chr(160) + "éDEN")))  // expect: [A B Éden]
    ConOut(B(CapsLock(cLone + "AB")))                                   // expect: C3 61 62

    // Characters
    ConOut(IsAlpha(""), IsDigit(""), IsUpper(""), IsLower(""))          // expect: .F. .F. .F. .F.
    ConOut(IsDigit("7a"), IsDigit(5), IsDigit("a7"), IsDigit(" 7"))     // expect: .T. .T. .F. .F.
    ConOut(IsAlpha("a1"), IsAlpha("1a"), IsUpper("Ab"), IsUpper("aB"), IsLower("aB"), IsLower("Ab"))  // expect: .T. .F. .T. .F. .T. .F.
    ConOut(IsUpper("Édito"), IsLower("Édito"), IsLower("édito"), IsAlpha("ñ"))  // expect: .T. .F. .T. .T.
    ConOut(IsAlpha(Chr(170)), IsLower(Chr(170)), IsUpper(Chr(170)), IsLower(Chr(181)))  // expect: .T. .F. .F. .T.
    ConOut(IsUpper(cLone), IsLower(SubStr(Chr(233), 2)), IsAlpha("ж"), IsAlpha("1"))  // expect: .T. .F. .T. .F.
    ConOut(Asc(""), Asc("A"), Asc("ABC"), Asc(Chr(200)), Asc(7))       // expect: 0 65 65 195 55
    ConOut(Q(Chr(65)), Len(Chr(0)), Asc(Chr(0)), Len(Chr(127)), Len(Chr(200)), Len(Chr(2048)), Len(Chr(128512)))  // expect: [A] 1 0 1 2 3 4
    ConOut(B(Chr(-1)), B(Chr(55296)), B(Chr(1114112)), Q(Chr(4294967361)), Q(Chr(65.9)))  // expect: EF BF BD EF BF BD EF BF BD [A] [A]
    ConOut(Len("abc"), Len(""), Len(12345), Len({1, 2, 3}), Len({}), Len(Chr(233)), Len(Nil), Len(.T.))  // expect: 3 0 0 3 0 2 0 0

    // Repetition and padding
    ConOut(Q(Space(3)), Q(Space(0)), Q(Space(-1)), Q(Space(2.9)))       // expect: [   ] [] [] [  ]
    ConOut(Q(Replicate("ab", 3)), Q(Replicate("ab", -3)), Q(Replicate("", 5)), Q(Replica("xy", 2)))  // expect: [ababab] [] [] [xyxy]
    ConOut(Q(PadR("abc", 2)), Q(PadL("abc", 2)), Q(PadC("abc", 2)))     // expect: [ab] [bc] [abc]
    ConOut(Q(PadL("7", 3, "0")), Q(PadR("a", 4, "xy")), Q(PadR("a", 3, "")), Q(PadL("a", 4, "xy")))  // expect: [007] [axyx] [a  ] [yxya]
    ConOut(Q(PadC("ab", 5)), Q(PadC("abc", 6)), Q(PadC("a", 6, "xy")), Q(PadC("ab", -1)))  // expect: [  ab ] [  abc ] [xyxyax] [ab]
    ConOut(Q(PadR("a", 5, Nil)), Q(PadR("ab", 0)), Q(PadL("ab", -2)), Q(PadR(12, 4)))  // expect: [aNilN] [] [] [12  ]

    // Tokens and words
    a := StrTokArr("a,,b", ",")
    ConOut(Len(a), Q(a[1]), Q(a[2]))                                   // expect: 2 [a] [b]
    ConOut(Len(StrTokArr("", ",")))                                    // expect: 0
    a := StrTokArr("abc", "")
    ConOut(Len(a), a[1], a[2], a[3], Len(StrTokArr("", "")))           // expect: 3 a b c 0
    a := StrTokArr("a;b")
    ConOut(Len(a), a[1], Len(StrTokArr("1Nil2")))                      // expect: 1 a;b 2
    a := StrTokArr("x<>y<>", "<>")
    ConOut(Len(a), a[1], a[2])                                         // expect: 2 x y
    ConOut(Len(StrTokArr("é" + cLone, "")), Len(StrTokArr("a,b", ",;")))  // expect: 2 1
    ConOut(GetWordNum("a b c", 2), Q(GetWordNum("a b c", 0)), Q(GetWordNum("a b c", 4)), GetWordNum("a;b", 2, ";"))  // expect: b [] [] b
    ConOut(Words(" a"), Words(""), Words("a  b"), Words("a,b,c", ","), Words("abc", ""))  // expect: 2 1 3 3 3
    ConOut(Q(GetWordNum("a  b", 2)), GetWordNum("a  b", 3))            // expect: [] b

    // File-name parts
    ConOut(FileNoExt("C:\dir.old\file"), Q(FileExt("C:\dir.old\file")))  // expect: C:\dir.old\file []
    ConOut(FileName("C:\dir.old\file"), FilePath("C:\dir.old\file"), FileDir("C:\dir.old\file"))  // expect: file C:\dir.old\ C:\dir.old
    ConOut(FileName("a/b\c.txt"), FileDir("a/b\c.txt"), FilePath("a/b\c.txt"))  // expect: b\c.txt a a/
    ConOut(FileNoExt("/x/a.tar.gz"), FileExt("/x/a.tar.gz"), FileExt("a."), Q(FileExt("a/.b/c")))  // expect: /x/a.tar gz  []
    ConOut(FileName("plain"), Q(FilePath("plain")), Q(FileDir("plain")), FileNoExt("plain"), Q(FileExt("plain")))  // expect: plain [] [] plain []
    ConOut(Q(FileName("dir/")), FilePath("/f"), Q(FileDir("/f")))        // expect: [] / []

    // Texts built from a count beyond the size cap are refused.
    Try
        a := Space(1e12)
    Catch oErr
        ConOut(oErr:Description)                                       // expect: string size limit exceeded (268435456 bytes)
    EndTry
    Try
        a := Replicate("abcd", 100000000)
    Catch oErr
        ConOut(oErr:Description)                                       // expect: string size limit exceeded (268435456 bytes)
    EndTry
    Try
        a := PadL("x", 2^31)
    Catch oErr
        ConOut(oErr:Description)                                       // expect: string size limit exceeded (268435456 bytes)
    EndTry
    ConOut(Len(Replicate("ab", 1000000)), Len(PadC("", 100000, "xyz")))  // expect: 2000000 100000
Return

Static Function Q(c)
Return "[" + c + "]"

Static Function B(c)
    Local i, cOut := ""
    For i := 1 To Len(c)
        cOut += Iif(i > 1, " ", "") + HexByte(Asc(SubStr(c, i, 1)))
    Next
Return cOut

Static Function HexByte(n)
    Local cDigits := "0123456789ABCDEF"
Return SubStr(cDigits, Int(n / 16) + 1, 1) + SubStr(cDigits, n % 16 + 1, 1)
