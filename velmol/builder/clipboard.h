// The builder's clipboard: a piece of molecule in bohr with its element and
// force-field types and its bonds, one per process (`clipboard` below).
// Copy puts the selection in it, capping every bond that leaves the
// selection with an open valence; Cut also removes the selection; Paste
// appends it to the builder molecule and selects it.
#ifndef VELMOL_BUILDER_CLIPBOARD_H
#define VELMOL_BUILDER_CLIPBOARD_H

#include "velmol/core/records.h"

namespace velmol {

// The process's clipboard, shared by every builder window (null until the
// first Copy, Cut, Import or Open into it; freed at the builder's teardown).
extern clipb *clipboard;

// Copies the selected atoms of m (flag exactly 1) and the bonds among them
// into the clipboard; each bond to an unselected atom becomes a bond to an
// open valence on the line to that atom at the open-valence length. m is
// unchanged. When segment is not null it receives the clipboard's content,
// centred, with an attach atom. 1 copied, 0 failure (no memory; the
// clipboard's counts are then unchanged).
int copy_selection(velmol::bmodel *m, velmol::model *segment);

// copy_selection, then removes the selection (in Unrestricted mode also the
// selected bonds), capping unselected neighbours; undo snapshot 109.
int cut_selection(velmol::bmodel *m, velmol::model *segment);

// Appends the clipboard's atoms and bonds to m and selects them; undo
// snapshot 110. 0 (and no snapshot) when there is nothing to paste.
int paste_clipboard(velmol::bmodel *m);

// Copies a molecule into the clipboard at *p, creating or growing it.
// 1 copied, 0 no molecule or no memory.
int segment_to_clipboard(velmol::clipb **p, velmol::model *m);

// Copies the clipboard into a molecule, growing it. 1 copied, 0 no
// clipboard, no molecule or no memory.
int clipboard_to_segment(velmol::model *m, velmol::clipb *c);

// The question model_into_clipboard asks: 1 for Yes.
typedef int (*clipboard_question_fn)(void *data, const char *text);

// Makes a molecule read from a file the segment of the preview and the
// clipboard's content: it takes the old segment's view mode, labels and
// hydrogen hiding (or view mode 5 without labels and hiding) and frees the
// old segment, marks its attach atom, sets the preview's camera distance,
// gives it an attach atom, centres it and copies it into the clipboard.
// With undetermined bonds (count above 0) it asks whether to make them
// single; on Yes both the segment and the clipboard get single bonds.
// The preview's model_data takes ownership of m. 1 done, 0 no molecule.
int model_into_clipboard(velmol::model_data *preview, velmol::model *m, int undetermined,
                         clipboard_question_fn ask, void *data);

// The preview's segment gets the display options (labels, view mode,
// hydrogen hiding, the attach mark) and the preview its camera distance: the
// larger of 10 and 2.414213562373095 x the larger half extent of the
// segment's bounding box in x and y.
void set_segment_defaults(velmol::model_data *preview, int labels, int view_mode, int h_hide);

// Moves the middle of the atoms' extent to the origin.
void center_segment(velmol::model *m);

// Gives the model an attach atom (find_attach_atom) when it has none.
void set_segment_attachment(velmol::model **m);

}  // namespace velmol

#endif
