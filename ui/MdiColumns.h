#pragma once
// The frame's tiling of result windows: side by side in full-height columns.

class QMdiArea;

// Places the visible, not minimized windows of `area` in columns of (nearly) equal width across
// the whole workspace, in the order they were opened; a maximized one is restored first.
void TileInColumns(QMdiArea& area);
