// Metric records, memory reports and SHOWINFMEM's pools.
Local cAll, cSome, aPools := Array(8), aEmpty := {}, cMem

ConOut(MetricsName())
// expect: {"names":["memory_resident","memory_virtual","memory_ram_total","memory_ram_free","memory_ram_used","memory_swap_total","memory_swap_used","memory_swap_free","startdate"]}
ConOut(Right(MetricsName(.T.), 14))                       // expect: ],"version":0}

// No argument, an empty array or a text all ask for the nine records.
cAll := MetricsRead()
ConOut(Left(cAll, 38), Right(cAll, 16))                   // expect: [{"metrics":[{"name":"memory_resident" }],"version":0}]
ConOut(Occurs('"name"', cAll), Occurs('"name"', MetricsRead({})), Occurs('"name"', MetricsRead("memory_ram_total")))  // expect: 9 9 9
ConOut('"name":"startdate","description":"Date when the system was started","collected_in":"' $ cAll)  // expect: .T.

cSome := MetricsRead({"memory_ram_total", "bogus", "memory_ram_total"})
ConOut(Occurs('"name"', cSome), Occurs('"name":"memory_ram_total","description":"Memory Ram Total"', cSome))  // expect: 3 2
ConOut(Occurs('"name":"bogus","collected_in":"', cSome), Occurs('"error":"invalid metric"}', cSome))  // expect: 1 1

cMem := GetSrvMemInfo()
ConOut(Left(cMem, 18), " MB.   Used " $ cMem)           // expect: Physical memory .  .T.
ConOut(Left(GetSrvGlbInfo(), 43))                         // expect: ----------- Total Thread Count ------------
ConOut(Right(GetSrvGlbInfo(), 5) == " MB." + Chr(10))    // expect: .T.

// SHOWINFMEM fills the caller's array in place and keeps its length.
ConOut(ShowInfMem("pools", aPools), Len(aPools), ValType(aPools[1]), Len(aPools[1]))  // expect: .T. 8 A 2
// expect stderr: [ShowInfMem] pools
ConOut(aPools[7][1], aPools[7][2], aPools[8][1], aPools[8][2], aPools[6][2], aPools[5][2])  // expect: 0 0 0 0 0 0
ConOut(ShowInfMem("", aEmpty), Len(aEmpty), ShowInfMem())  // expect: .T. 0 .T.
ConOut(GetBuild())                                         // expect: 17.2.0.1

Static Function Occurs(cWhat, cText)
Return (Len(cText) - Len(StrTran(cText, cWhat, ""))) / Len(cWhat)
