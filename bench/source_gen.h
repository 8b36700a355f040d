// Generates large, realistic program text for the front-end benchmarks.
#pragma once

#include <string>

namespace morlac::bench {

// Returns roughly `bytes` bytes of source: functions with declarations,
// conditionals, loops, calls, strings, comments and a few defines in use.
inline std::string generateSource(size_t bytes, bool withDirectives) {
    // The same arguments always give the same text, so runs can be compared.
    std::string out;
    // The slack of 4096 is for the last function, which is finished even when it passes the target
    // size.
    out.reserve(bytes + 4096);
    if (withDirectives) {
        // These definitions are written only together with the DEFAULT line in each function that
        // uses them; without directives the text contains neither.
        out += "#define MAX_ITEMS 100\n#define CRLF Chr(13) + Chr(10)\n";
        out += "#xcommand DEFAULT <v> TO <x> => If <v> == NIL ; <v> := <x> ; EndIf\n";
    }
    // The size is checked only between functions, so the text never ends in the middle of one and
    // may run slightly over `bytes`. The counter goes into the name, making each function unique:
    // Func0, Func1 and so on.
    for (size_t n = 0; out.size() < bytes; ++n) {
        std::string id = std::to_string(n);
        out += "/*/ Func" + id + "\nGenerated routine number " + id + ".\n/*/\n";
        out += "User Function Func" + id + "(cCode, nQty, lFlag)\n";
        out += "    Local aItems := {}\n";
        out += "    Local nTotal := 0, nI\n";
        out += "    Local cMsg := \"Processing item \" + cCode + ' of batch'\n";
        if (withDirectives) out += "    DEFAULT nQty TO MAX_ITEMS\n";
        out += "    // accumulate the totals for every item\n";
        out += "    For nI := 1 To nQty Step 1\n";
        out += "        If nI % 2 == 0 .And. !lFlag\n";
        out += "            nTotal += nI * 1.5\n";
        out += "        ElseIf nI > 10 .Or. lFlag\n";
        out += "            AAdd(aItems, {nI, \"item\" + Str(nI), .T.})\n";
        out += "        Else\n";
        out += "            nTotal -= aItems[Len(aItems)][1]\n";
        out += "        EndIf\n";
        out += "    Next nI\n";
        out += "    While nTotal > 1000 .And. Len(aItems) > 0\n";
        out += "        nTotal := nTotal / 2 ; ConOut(cMsg)\n";
        out += "    EndDo\n";
        out += "    SA1->(DbSetOrder(1))\n";
        out += "    cMsg := oObj:GetValue(\"field\", nTotal) + \" done\"\n";
        out += "Return nTotal\n\n";
    }
    return out;
}

}  // namespace morlac::bench
