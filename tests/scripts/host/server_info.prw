// Environment and server information: fixed answers, environment variables
// (an empty one counts as unset) and the shapes of the information arrays.
// env: ZELVO_ENVIRONMENT=
// env: GETENVSERVER=PROD
// env: ZELVO_APPSERVER_INI=
// env: ZELVO_CLIENT_INI=/etc/sc.ini
// env: OSVERSION=10.0 build 7
// env: LANG=
// env: LC_ALL=pt_BR.UTF-8
// env: LANGUAGE=
// env: TMPDIR={tmp}/
Local aInfo, aRow, aAddr, i, lTypes

ConOut(GetEnvServer(), GetSrvIniName(), GetRemoteIniName())        // expect: PROD appserver.ini /etc/sc.ini
ConOut(GetCodePage(), GetRmtVersion(), GetSrvArch(), GetSrvNickName(), GetServerType())  // expect: CP1252 17.2.0.1 x86_64 Local 1
ConOut(IsRmt64(), IsSrvUnix(), Len(GetImpWindows()), Len(GetPowerSC()), Len(GetWebAgentInfo()), "[" + GetEndpoint() + "]")  // expect: .T. .F. 0 0 0 []
ConOut(GetTempPath())                                              // expect: {tmp}
ConOut(GetSrvOSInfo())
// expect: OS Version .........: windows amd64
// expect: OS Platform ........: windows (x86_64)
// expect: OS Version Info ....: 10.0 build 7

// The host id: XXXX-XXXX in upper-case hexadecimal, the same from both names.
ConOut(Len(GetHardwareId()), SubStr(GetHardwareId(), 5, 1), GetHardwareId() == SerialNumber(), GetHardwareId() == Upper(GetHardwareId()))  // expect: 9 - .T. .T.
ConOut(GetComputerName() == ComputerName(), ValType(GetComputerName()))  // expect: .T. C

// The preferred addresses are texts; GETSERVERIP(.T.) lists rows of four.
ConOut(ValType(GetClientIP()), GetClientIP() == GetServerIP(), ValType(GetPublicIP()))  // expect: C .T. C
aAddr := GetServerIP(.T.)
lTypes := .T.
For i := 1 To Len(aAddr)
    lTypes := lTypes .And. (aAddr[i][1] $ "IPv4 IPv6") .And. aAddr[i][2] == 0 .And. aAddr[i][3] == 0 .And. ValType(aAddr[i][4]) == "C"
Next
ConOut(Len(aAddr) > 0, lTypes, AScan(aAddr, {|r| r[4] == "127.0.0.1"}) > 0)  // expect: .T. .T. .T.

aInfo := GetSrvInfo()
ConOut(Len(aInfo), aInfo[2], aInfo[3], aInfo[7], aInfo[8], aInfo[9], aInfo[10] == GetHardwareId(), ValType(aInfo[11]), aInfo[12])  // expect: 13 Windows 10.0 build 7 amd64 pt_BR.UTF-8 pt_BR.UTF-8 .T. A x86_64
ConOut(Right(aInfo[4], 3), Val(aInfo[5]) >= 1, Left(aInfo[13], 16))  // expect:  MB .T. {"arch":"amd64",

aInfo := GetRmtInfo()
ConOut(Len(aInfo), aInfo[2], aInfo[7], aInfo[8], "[" + aInfo[9] + aInfo[10] + "]", aInfo[11], aInfo[12], aInfo[1] == GetSrvInfo()[1])  // expect: 13 Windows amd64 pt_BR.UTF-8 [] x86_64 Estatico .T.

aInfo := GetUserInfoArray()
aRow := aInfo[1]
// The time since the process began is HH:MM:SS (a second or more on a busy machine).
ConOut(Len(aInfo), Len(aRow), aRow[5], aRow[6], aRow[15], aRow[9], aRow[10], aRow[14])  // expect: 1 16 ZELVO PROD JOB 0 0 0
ConOut(Len(aRow[8]), SubStr(aRow[8], 3, 1) + SubStr(aRow[8], 6, 1), aRow[8] >= "00:00:00" .And. aRow[8] < "01:00:00")  // expect: 8 :: .T.
ConOut(ValType(aRow[1]), ValType(aRow[3]), aRow[3] > 0, ValType(aRow[12]), aRow[12] > 0, Len(aRow[7]), SubStr(aRow[7], 3, 1))  // expect: C N .T. N .T. 19 /

ConOut(ValType(GetRmtDate()), Len(GetRmtTime()), SubStr(GetRmtTime(), 3, 1))  // expect: D 8 :
ConOut(Left(RemoteXVersion(), 2), Right(RemoteXVersion(), 2))     // expect: 8, ,0
