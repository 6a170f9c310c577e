/*
 * Appends plot items to a sink: the line and text helpers start theirs with graph_add, then fill
 * in the points or the string.
 */
#include "velmol/viewer/results/graph_sink.h"

#include <cstdarg>
#include <cstdio>

namespace velmol {

graph_item &graph_add(graph_sink *s, int kind, const float rgba[4], float width)
{
    graph_item it;
    it.kind = kind;
    for (int k = 0; k < 4; k++) it.rgba[k] = rgba[k];
    it.width = width;
    it.stipple = 0;
    s->items.push_back(it);
    // The reference points into items, so it is valid only until the next graph_add, which may
    // move the vector's storage.
    return s->items.back();
}

void graph_line(graph_sink *s, const float rgba[4], float width, float x1, float y1, float x2, float y2)
{
    graph_item &it = graph_add(s, GRAPH_LINES, rgba, width);
    it.xy = {x1, y1, x2, y2};
}

void graph_text(graph_sink *s, const float rgba[4], float x, float y, const std::string &text)
{
    graph_item &it = graph_add(s, GRAPH_TEXT, rgba, 1);
    it.xy = {x, y};
    it.text = text;
}

std::string graph_format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace velmol
