// A member of the test network, driven through files in PEER_DIR: it posts
// the text of each "<id>.say.<n>" file (n from 1) as a chat message whose
// ts is "<id>-<n>", keeps "<id>.state" holding its chat one message a line
// (from|text|ts), and ends, printing that chat, once a "stop" file appears.
#define CHAT "contract:chat-main"

Local cDir := GetEnv("PEER_DIR")
Local cId := GetEnv("ZELVO_PEER_ID")
Local nSaid := 0
Local cLast := "-"
Local cNow := ""
Local cSay, aChat, i, oMsg

// The first peer built-in makes the bridge, which sends its JOIN.
PeerAPI_Get(CHAT)
MemoWrite(cDir + "/" + cId + ".ready", Router_FindNextHop(CHAT))
While !File(cDir + "/stop")
   cSay := cDir + "/" + cId + ".say." + cValToChar(nSaid + 1)
   If File(cSay)
      nSaid++
      oMsg := JsonObject():New()
      oMsg["FROM"] := cId
      oMsg["TEXT"] := MemoRead(cSay)
      oMsg["TS"] := cId + "-" + cValToChar(nSaid)
      PeerAPI_Update(CHAT, oMsg, "ChatContractMerge")
   EndIf
   aChat := PeerAPI_Get(CHAT)
   cNow := ""
   For i := 1 To Len(aChat)
      cNow += aChat[i]:FROM + "|" + aChat[i]:TEXT + "|" + aChat[i]:TS + Chr(10)
   Next
   If !(cNow == cLast)
      MemoWrite(cDir + "/" + cId + ".state", cNow)
      cLast := cNow
   EndIf
   Sleep(10)
EndDo
ConOut(cNow)
