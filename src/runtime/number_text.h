// Number text forms and rounding: how a number prints, rounds and is read
// back from text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morlac::runtime {

// Number text forms and rounding. Every one reads a number the same way: a
// whole number with all its digits, any other number as its decimal text of
// at most 15 significant digits (28.999999999999996 reads 29, 1.005 reads
// 1.005), so what prints, what ROUND answers and what a picture shows agree.
// Rounding works on those decimal digits, exact ties away from zero.
//
// The value model's text form: integral finite values as whole numbers,
// others as plain decimals from 10^-4 up to 10^15 (1250000.5) and in
// exponent form beyond (1e-05, 1e+15); NaN, +Inf, -Inf.
std::string numberText(double x);
void appendNumberText(std::string& out, double x);
// Plain notation with exactly `decimals` digits after the point (no point
// for 0), rounded; never an exponent. A negative value that rounds to zero
// keeps its sign (-0.001 with 2 decimals is -0.00).
void appendFixedText(std::string& out, double x, size_t decimals);
// Plain notation with the digits the number reads as, never an exponent
// (1e-7 is 0.0000001, 0.1 + 0.2 is 0.3).
void appendPlainText(std::string& out, double x);
// The number rounded to `decimals` places (tens, hundreds... when negative),
// ties away from zero: ROUND. truncateNumber drops the digits instead:
// NOROUND. Both give x itself when nothing is cut.
double roundNumber(double x, int64_t decimals);
double truncateNumber(double x, int64_t decimals);
namespace detail {
// The same read from the number's written digits, as every number was
// before: roundNumber, truncateNumber and appendFixedText find most
// answers from the binary number itself and must agree with these for
// every value (the tests compare them).
double cutDigits(double x, int64_t decimals, bool halfAway);
void appendFixedDigits(std::string& out, double x, size_t decimals);
}  // namespace detail
// Number read from text: leading blanks skipped (a line break first gives 0),
// the longest numeric run read, the rest ignored; unreadable or out of range -> 0.
double parseNumberText(std::string_view text);

}  // namespace morlac::runtime
