// The vibrations of a results stream: $vibrational spectrum and its normal
// modes, and the scaled set ($sqmvibrational ...) in the same forms (sqm).
#ifndef VELMOL_CORE_STREAM_VIBRATIONS_H
#define VELMOL_CORE_STREAM_VIBRATIONS_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

// The modes, one a line (at most MAX_VIB; the rest is ignored with a
// message); a line without its four fields is reported and skipped.
void read_vib_spectrum(reader &r, bool sqm);
// After the spectrum, whose mode count it takes.
void read_normal_modes(reader &r, bool sqm);

}  // namespace results_stream
}  // namespace velmol

#endif
