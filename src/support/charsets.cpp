// Character sets through ICU's converters (see charsets.h).
#include "support/charsets.h"

#include <unicode/ucnv.h>
#include <unicode/uenum.h>
#include <unicode/ustring.h>

#include <climits>

#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::support {

namespace {

// Resolves a charset label to ICU's canonical name, and converts text between that charset and
// UTF-8 by way of UTF-16, the form ICU's converters work in. The name ianaCharset returns is the
// kind CharsetConverter::open takes. Both conversions share one UConverter and reset it first, so
// no half-read sequence or shift state carries over from an earlier call. A conversion that fails
// comes back as nullopt.
constexpr UChar32 kReplacement = 0xFFFD;


// ICU measures lengths in int32_t; a longer text cannot go through it.
bool fitsIcu(std::string_view text) { return text.size() <= size_t(INT32_MAX) / 4; }

// The class holds its converter as void*, so its header needs no ICU include; this cast brings the
// type back.
UConverter* icu(void* converter) { return static_cast<UConverter*>(converter); }

}  // namespace

std::optional<std::string> ianaCharset(std::string_view name) {
    // ICU takes a zero-terminated string, so it would look up a name holding a zero byte by its
    // front part only.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string key(name);
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getCanonicalName(key.c_str(), "IANA", &status);
    if (U_FAILURE(status) || !canonical) return std::nullopt;

    status = U_ZERO_ERROR;
    UEnumeration* aliases = ucnv_openStandardNames(canonical, "IANA", &status);
    if (U_FAILURE(status) || !aliases) return std::nullopt;
    bool listed = false;
    const char* alias;
    while (!listed && (alias = uenum_next(aliases, nullptr, &status)) && U_SUCCESS(status))
        listed = equalsAsciiFold(alias, name);
    // Closed before the result is looked at, so the enumeration is released whether or not the
    // name was found.
    uenum_close(aliases);
    if (!listed) return std::nullopt;

    // A registered name the converter data cannot back resolves to nothing.
    status = U_ZERO_ERROR;
    UConverter* probe = ucnv_open(canonical, &status);
    if (U_FAILURE(status) || !probe) return std::nullopt;
    ucnv_close(probe);
    return std::string(canonical);
}

std::unique_ptr<CharsetConverter> CharsetConverter::open(const std::string& canonicalName) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open(canonicalName.c_str(), &status);
    if (U_FAILURE(status) || !opened) return nullptr;
    // Decoding substitutes U+FFFD for bytes it cannot read.
    ucnv_setToUCallBack(opened, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    // Encoding stops by default; fromUtf8 with substitute writes the set's
    // own form of "?" for a character it lacks.
    static constexpr UChar kQuestionMark[] = {u'?'};
    ucnv_setFromUCallBack(opened, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // NOTE: a set that cannot write "?" keeps its own substitute.
    UErrorCode substStatus = U_ZERO_ERROR;
    ucnv_setSubstString(opened, kQuestionMark, 1, &substStatus);
    // ICU calls return at once when status already holds a failure, so this one check covers both
    // callbacks. The substitute string has its own status and cannot make open fail.
    if (U_FAILURE(status)) {
        ucnv_close(opened);
        return nullptr;
    }
    return std::unique_ptr<CharsetConverter>(new CharsetConverter(opened));
}

CharsetConverter::~CharsetConverter() { ucnv_close(icu(converter_)); }

std::optional<std::string> CharsetConverter::toUtf8(std::string_view bytes) {
    if (!fitsIcu(bytes)) return std::nullopt;
    UConverter* cnv = icu(converter_);
    ucnv_reset(cnv);
    // Two units a byte leave room for a surrogate pair from each byte, and the 2 extra for the
    // terminator: 3 bytes get 8 units. The limit in fitsIcu keeps this size within int32_t.
    std::u16string units(2 * bytes.size() + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, units.data(), int32_t(units.size()), bytes.data(), int32_t(bytes.size()),
                              &status);
    // On overflow n is the full length needed, not what was written, so one retry is enough.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // A set whose single bytes stand for several characters.
        units.assign(size_t(n) + 1, u'\0');
        status = U_ZERO_ERROR;
        n = ucnv_toUChars(cnv, units.data(), int32_t(units.size()), bytes.data(), int32_t(bytes.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    int32_t needed = 0;
    status = U_ZERO_ERROR;
    // A first pass without a buffer only measures. It reports an overflow for any non-empty
    // result, which is why that status is no failure here.
    u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), n, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    out.resize(size_t(needed));
    status = U_ZERO_ERROR;
    // The buffer has no room for a terminator; ICU reports that as a warning, which U_FAILURE does
    // not count.
    u_strToUTF8WithSub(out.data(), needed, nullptr, units.data(), n, kReplacement, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::optional<std::string> CharsetConverter::fromUtf8(std::string_view text, bool substitute) {
    if (!fitsIcu(text) || !isValidUtf8(text)) return std::nullopt;
    UConverter* cnv = icu(converter_);
    ucnv_reset(cnv);
    UErrorCode callbackStatus = U_ZERO_ERROR;
    // The callback stays on the converter between calls, so it is set each time; otherwise a
    // substituting call would change what a later strict one does.
    ucnv_setFromUCallBack(cnv, substitute ? UCNV_FROM_U_CALLBACK_SUBSTITUTE : UCNV_FROM_U_CALLBACK_STOP, nullptr,
                          nullptr, nullptr, &callbackStatus);
    if (U_FAILURE(callbackStatus)) return std::nullopt;
    std::u16string units;
    int32_t count = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &count, text.data(), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    units.resize(size_t(count));
    status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), count, nullptr, text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;

    // The macro allows for 10 units beyond count, each at the set's longest character: 5 units at
    // 2 bytes give (5 + 10) * 2, plus 1 for the terminator, 31 in all.
    std::string out(size_t(UCNV_GET_MAX_BYTES_FOR_STRING(count, ucnv_getMaxCharSize(cnv))) + 1, '\0');
    status = U_ZERO_ERROR;
    // Under the stop callback, a character the set lacks surfaces here as a failed status.
    int32_t n = ucnv_fromUChars(cnv, out.data(), int32_t(out.size()), units.data(), count, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(size_t(n));
    return out;
}

}  // namespace morlac::support
