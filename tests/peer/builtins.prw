// The peer built-ins in one process: the chat rule's cases, another key,
// the next hop without neighbours and the objects PEERAPI_GET answers.
#define CHAT "contract:chat-main"

Static Function Msg(cFrom, cText, xTs)
Local o := JsonObject():New()
o["FROM"] := cFrom
o["TEXT"] := cText
o["TS"] := xTs
Return o

Static Function Show(cKey)
Local a := PeerAPI_Get(cKey)
Local i, c := cValToChar(Len(a)) + ":"
For i := 1 To Len(a)
   c += " " + a[i]:FROM + "/" + a[i]:TEXT + "/" + a[i]:TS
Next
ConOut(c)
Return Nil

Local a := PeerAPI_Get("nobody wrote this")
ConOut(ValType(a), Len(a))
ConOut(PeerAPI_Update(CHAT, Msg("ana", "oi", "1"), "ChatContractMerge"))
Show(CHAT)
PeerAPI_Update(CHAT, Msg("ana", "oi", "1"), "ChatContractMerge")
PeerAPI_Update(CHAT, Msg("ana", "outro", "1"), "ChatContractMerge")
Show(CHAT)
PeerAPI_Update(CHAT, Msg("ana", "oi", "2"), "ChatContractMerge")
PeerAPI_Update(CHAT, {Msg("bia", "x", "3"), Msg("caio", "y", "4")}, "ChatContractMerge")
PeerAPI_Update(CHAT, {Msg("dani", "z", "5"), Msg("dani", "z", "5")}, "ChatContractMerge")
PeerAPI_Update(CHAT, Msg("eva", "w", 6), "ChatContractMerge")
Show(CHAT)
PeerAPI_Update("other", Msg("fabio", "g", "7"), "ChatContractMerge")
Show("other")
ConOut(Router_FindNextHop("anything"), PeerAPI_Subscribe())
a := PeerAPI_Get(CHAT)
ConOut(a[1]:From, a[1]["TEXT"], a[1]:TS)
