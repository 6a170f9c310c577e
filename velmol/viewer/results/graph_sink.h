// What a result window's plot draws, recorded instead of sent to GL.
//
// The plot routines of the result windows write their lines, strips, points
// and texts into a graph_sink; the window replays the sink through GL in
// the area's pixel projection (origin at the lower left corner), and the
// tests read it back without a display. Coordinates are pixels.
#ifndef VELMOL_RESULTS_GRAPH_SINK_H
#define VELMOL_RESULTS_GRAPH_SINK_H

#include <string>
#include <vector>

namespace velmol {

enum {
    GRAPH_LINES,   // separate segments: xy holds pairs of points
    GRAPH_STRIP,   // one connected polyline
    GRAPH_LOOP,    // a closed polyline (rectangles)
    GRAPH_POINTS,  // smoothed points of size width
    GRAPH_TEXT     // text at xy[0], xy[1] (Helvetica 10)
};

struct graph_item {
    int kind;
    float rgba[4];
    float width;
    int stipple;            // dotted (factor 3, pattern 0xAAAA)
    std::vector<float> xy;  // x0, y0, x1, y1, ...
    std::string text;
};

// The colours of the configuration a plot draws in: its frame and texts
// (foreground), what is switched off (disabled) and its curves (plot).
struct graph_palette {
    float fore[3] = {0, 0, 0}, disabled[3] = {0, 0, 0}, plot[3] = {0, 0, 0};
};

// The window fills colours before the plot draws; without, all are black.
struct graph_sink {
    std::vector<graph_item> items;
    graph_palette colours;
};

// Appends an item of a kind in a colour and width; returns it for its
// points.
graph_item &graph_add(graph_sink *s, int kind, const float rgba[4], float width);

// One segment, one text: the shapes the plots use most.
void graph_line(graph_sink *s, const float rgba[4], float width, float x1, float y1, float x2, float y2);
void graph_text(graph_sink *s, const float rgba[4], float x, float y, const std::string &text);

// printf into a std::string (the plots' labels, the info text).
std::string graph_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velmol

#endif
