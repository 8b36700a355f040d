// The character set of an XML text: byte-order marks, the encoding its
// declaration names (looked up in the WHATWG table of labels) and the
// conversion of the rest of the text to UTF-8.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/xml_decoder.h"
#include "support/charsets.h"
#include "support/text.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::host::xml {

namespace {

// A name and what it stands for, in tables sorted by name (byte order). The
// texts are held in the entries (a table of views would be relocated at
// every start); the longest name has 19 bytes, the longest value 16.
struct NamePair {
    // Nineteen bytes and the closing NUL, filled exactly by "cseucpkdfmtjapanese". A longer
    // literal does not compile, so a new label that is too long shows at once and means widening
    // the array.
    char nameText[20];
    // Sixteen bytes and the NUL, filled by the ICU name "iso-8859_10-1998"; the WHATWG names in
    // the label table are shorter.
    char valueText[17];
    // The view ends at the first NUL, so the zero padding behind a short name takes no part in
    // comparisons.
    constexpr std::string_view name() const { return std::string_view(nameText); }
    constexpr std::string_view value() const { return std::string_view(valueText); }
};

// Orders by name alone, in the same byte order that the search in lookup uses. The two must agree,
// since the assertions below prove the tables sorted only in this order.
constexpr bool nameBefore(const NamePair& a, const NamePair& b) { return a.name() < b.name(); }

// Binary search for an exact match, case included, so callers bring the key into the table's
// spelling first. The answer views the table entry, not the key: it stays valid as long as the
// table does, here for the whole run, even when the key was a temporary.
template <size_t N>
std::optional<std::string_view> lookup(const NamePair (&table)[N], std::string_view name) {
    const NamePair* found = std::lower_bound(std::begin(table), std::end(table), name,
                                             [](const NamePair& entry, std::string_view key) { return entry.name() < key; });
    // lower_bound gives the first entry not less than the key, which need not be the key itself:
    // "latin7" lands on "logical" and must answer nullopt. The end test comes first because a key
    // beyond the last entry leaves nothing to dereference.
    if (found == std::end(table) || found->name() != name) return std::nullopt;
    return found->value();
}

// The labels HTML accepts (lower case), each with its encoding's WHATWG name.
constexpr NamePair kLabels[] = {
    {"866", "IBM866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso2022kr", "replacement"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"hz-gb-2312", "replacement"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "replacement"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"replacement", "replacement"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefeff", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-user-defined", "x-user-defined"},
    {"x-x-big5", "Big5"},
};

// Checked at compile time because a misplaced entry would make the binary search miss labels
// silently. Byte order has its surprises: "iso_8859-15" stands before "iso_8859-1:1987", since '5'
// sorts before ':', and '-' sorts before the digits while '_' sorts after them. Duplicates would
// pass this check, and the search would then find the first of them.
static_assert(std::is_sorted(std::begin(kLabels), std::end(kLabels), nameBefore));

// The ICU converters of the WHATWG encodings whose ICU names differ from
// theirs; any other encoding goes to ICU under its own name. Encodings whose
// decoder ICU's data lacks are decoded here (see decodeRest).
constexpr NamePair kIcuNames[] = {
    {"Big5", "Big5-HKSCS"},
    // The WHATWG EUC-KR decoder is Windows code page 949.
    {"EUC-KR", "windows-949"},
    // The WHATWG GBK decoder is the gb18030 decoder.
    {"GBK", "gb18030"},
    {"IBM866", "ibm-866"},
    {"ISO-8859-10", "iso-8859_10-1998"},
    {"ISO-8859-14", "iso-8859_14-1998"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"Shift_JIS", "windows-31j"},
};

// The keys here must be spelled exactly as the values of kLabels. A key that differs in case would
// still pass this check but never match, and the encoding would go to ICU under its WHATWG name.
static_assert(std::is_sorted(std::begin(kIcuNames), std::end(kIcuNames), nameBefore));

// ISO-8859-16 from 0xA0 up (ICU's data has no converter for it); below
// 0xA0 every byte is its own code point.
constexpr char16_t kIso885916High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// A single-byte decoding by a function of the byte.
template <typename Map>
void appendBytes(std::string_view bytes, std::string& out, Map map) {
    // Room for two UTF-8 bytes per input byte, enough for code points up to U+07FF. Those above it
    // take three, such as U+20AC, and the string then grows by itself.
    out.reserve(out.size() + bytes.size() * 2);
    // The byte must be unsigned: with a signed char, 0xA4 would be negative, pass as ASCII below
    // and never reach the map.
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += char(b);
        } else {
            // The map sees only bytes from 0x80 up; the maps passed in may rely on this and need
            // no answer for ASCII.
            support::appendUtf8(out, map(b));
        }
    }
}

// Converts all of bytes through one ICU converter and appends the result to out. The view returned
// covers the whole of out, including what stood there before, and holds only until out changes or
// goes away. On failure out is left as it was.
support::Result<std::string_view> convertWith(std::string_view icuName, std::string_view bytes,
                                              std::string& out) {
    std::unique_ptr<support::CharsetConverter> converter = support::CharsetConverter::open(std::string(icuName));
    if (!converter) return support::Error("no converter for the encoding " + std::string(icuName));
    // Converted into a text of its own and appended only on success, so a failed conversion leaves
    // no partial text behind the declaration already in out.
    std::optional<std::string> text = converter->toUtf8(bytes);
    if (!text) return support::Error("the text cannot be converted from " + std::string(icuName));
    out += *text;
    return std::string_view(out);
}

// Appends `bytes` decoded from the WHATWG encoding to out.
support::Result<std::string_view> decodeRest(std::string_view encoding, std::string_view bytes, std::string& out) {
    // These comparisons are exact, so the encoding must come in its WHATWG spelling, as
    // whatwgEncoding answers it, and not as the label in the document.
    if (encoding == "ISO-8859-16") {
        // The table starts at 0xA0, so that is subtracted: byte 0xA4 reads entry 4, U+20AC, and
        // 0xFF reads the last entry, 95. Bytes 0x80 to 0x9F must take the first branch, or the
        // index would be negative.
        appendBytes(bytes, out, [](unsigned char b) { return b < 0xA0 ? char32_t(b) : char32_t(kIso885916High[b - 0xA0]); });
    } else if (encoding == "x-user-defined") {
        // Maps 0x80 to U+F780 and 0xFF to U+F7FF, in the private use area. The subtraction needs a
        // byte of at least 0x80, which appendBytes ensures.
        appendBytes(bytes, out, [](unsigned char b) { return char32_t(0xF780 + (b - 0x80)); });
    } else if (encoding == "replacement") {
        // Stands for encodings that must never be decoded: any content
        // reads as one replacement character.
        if (!bytes.empty()) support::appendUtf8(out, 0xFFFD);
    } else {
        // With no entry in kIcuNames the WHATWG name itself is used: "GBK" opens "gb18030", while
        // "ISO-8859-2" opens under its own name. This is the only branch that can fail.
        return convertWith(lookup(kIcuNames, encoding).value_or(encoding), bytes, out);
    }
    return std::string_view(out);
}

// substr cuts at the end of the text, so a text shorter than the prefix, even an empty one,
// compares unequal instead of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string_view> whatwgEncoding(std::string_view label) {
    // The WHATWG rule strips ASCII white space only (no vertical tab).
    label = support::trim(label, "\t\n\f\r ");
    // The table holds lower-case labels only, so the label is lowered before the search: " Latin1
    // " becomes "latin1" and answers "windows-1252". An empty or unknown label answers nullopt,
    // and the caller decides what that means.
    return lookup(kLabels, support::asciiLowerText(label));
}

// The result views either bytes, when nothing needs converting, or storage, so both must outlive
// it unchanged. A converted text keeps its declaration as written, still naming the old encoding:
// passing the result in again would decode it twice. After an error storage may already hold the
// declaration and is no usable text.
support::Result<std::string_view> decodeCharset(std::string_view bytes, std::string& storage) {
    // The conversions append, so text left by an earlier call would otherwise come before a text
    // with a UTF-16 mark. For the same reason bytes must not view storage.
    storage.clear();
    // A byte-order mark names the encoding; a declaration after it is not
    // asked again.
    if (startsWith(bytes, "\xEF\xBB\xBF")) return bytes.substr(3);
    // The mark is cut off before conversion, so it does not reach the result as a U+FEFF ahead of
    // the document, and the converter is named with its byte order because the mark that told it
    // is gone.
    if (startsWith(bytes, "\xFF\xFE")) return convertWith("UTF-16LE", bytes.substr(2), storage);
    if (startsWith(bytes, "\xFE\xFF")) return convertWith("UTF-16BE", bytes.substr(2), storage);

    // Read from the bytes as they stand, before any conversion, since the declaration is what says
    // which conversion to use.
    std::optional<XmlDeclaration> declaration = readXmlDeclaration(bytes);
    // Without a named encoding the text passes through as UTF-8. Nothing here checks that its
    // bytes are valid UTF-8.
    if (!declaration || !declaration->encoding) return bytes;
    const std::string_view label = *declaration->encoding;
    // The plain spelling, in any letter case, needs no table search and no copy.
    if (support::equalsFold(label, "UTF-8")) return bytes;
    const std::optional<std::string_view> encoding = whatwgEncoding(label);
    // Catches the other labels of UTF-8, such as "utf8" or "unicode-1-1-utf-8", which also need no
    // conversion.
    if (encoding && *encoding == "UTF-8") return bytes;

    // The same offset ends the copied declaration and starts the part to decode, so no byte is
    // lost or doubled. It must not exceed the length of the text, or substr throws.
    const std::string_view rest = bytes.substr(declaration->end);
    // The declaration is copied undecoded and only what follows is converted and appended. It has
    // to be in storage first, because the decoders add to its end.
    storage.assign(bytes.substr(0, declaration->end));
    // An unknown label is not an error, unlike a known encoding for which ICU has no converter.
    // Byte 0x80 shows the difference in reading: under an unknown label it becomes U+0080, under
    // "iso-8859-1" it goes through windows-1252 and becomes U+20AC.
    if (!encoding) {
        // NOTE: an unknown label reads as true Latin-1, not as the
        // Windows-1252 that the label "iso-8859-1" stands for.
        appendBytes(rest, storage, [](unsigned char b) { return char32_t(b); });
        return std::string_view(storage);
    }
    // For the label "Shift-JIS" the encoding is "Shift_JIS" by now, and decodeRest opens the ICU
    // converter "windows-31j". Its error, if any, goes to the caller unchanged.
    return decodeRest(*encoding, rest, storage);
}

}  // namespace morlac::host::xml
