// The metric records and build-string comparison, apart from the built-ins so their rules can be checked on given figures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_facts.h"

namespace morlac::host {

// What one METRICSREAD call reads once.
struct MetricInputs {
    ProcessSizes sizes;
    Meminfo meminfo;
    std::string collectedIn;  // DD/MM/YYYY HH:MM:SS.mmm
    std::string startDate;    // DD/MM/YYYY HH:MM:SS
};

// The METRICSREAD text: every catalogue record when requested is null or
// empty, else one record per requested name (an unknown one as an "invalid
// metric" record). nullopt when the text cannot be written or grows past
// the longest text the language holds.
std::optional<std::string> metricsReadJSON(const MetricInputs& inputs, const std::vector<std::string_view>* requested);

// The METRICSNAME text.
std::optional<std::string> metricsNameJSON(bool withVersion);

// -1, 0 or 1 as the first four dot-separated numbers of a and b compare.
int compareBuilds(std::string_view a, std::string_view b);

}  // namespace morlac::host
