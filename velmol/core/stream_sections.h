// The sections of a results stream as one table: a line beginning with a
// section's keyword is read by that section's reader. A "$" line that no
// row names is no section (its data lines are passed over as any line
// outside a section is).
#ifndef VELMOL_CORE_STREAM_SECTIONS_H
#define VELMOL_CORE_STREAM_SECTIONS_H

#include <cstddef>
#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

// A section: its keyword, how many of the keyword's characters a line must
// begin with, and its reader, given the keyword line (null for the keywords
// that end the stream).
struct stream_section {
    const char *keyword;
    size_t chars;
    void (*read)(reader &r, const std::string &line);
};

// Every section, in the order a line is compared with them: *count rows.
const stream_section *stream_sections(size_t *count);
// The first section whose keyword the line begins with; null for none.
const stream_section *find_stream_section(const std::string &line);

}  // namespace results_stream
}  // namespace velmol

#endif
