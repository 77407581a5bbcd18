#include "editor/EditorLayout.h"

#include <algorithm>
#include <cmath>

namespace vstklm {

namespace {

double Density(double pixelsPerInch) { return pixelsPerInch > 0.0 ? pixelsPerInch : 96.0; }

/// A design length (pixels at 96 per inch) on this screen.
int Px(double design, double scale) { return static_cast<int>(std::nearbyint(design * scale)); }

TRect Design(double x, double y, double w, double h, double s) {
  // Edges are scaled, not sizes, so neighbouring controls stay flush.
  int left = Px(x, s), top = Px(y, s);
  return TRect{left, top, Px(x + w, s) - left, Px(y + h, s) - top};
}

}  // namespace

int EditorWidthFor(double pixelsPerInch) {
  return static_cast<int>(std::nearbyint(320.0 * Density(pixelsPerInch) / 96.0));
}

int EditorHeightFor(double pixelsPerInch) {
  return static_cast<int>(std::nearbyint(435.0 * Density(pixelsPerInch) / 96.0));
}

TRect TEditorLayout::Cell(int row, int col) const {
  if (row < 0) row = 0;
  if (row > 16) row = 16;
  if (col < 0) col = 0;
  if (col > 2) col = 2;
  int y = TracksInfoGrid.Y + (row == 0 ? 0 : HeaderHeight + (row - 1) * RowHeight);
  return TRect{ColumnX[col], y, ColumnW[col], row == 0 ? HeaderHeight : RowHeight};
}

TRect TEditorLayout::ActivityBar(const TRect& cell, int index, double pad) {
  const double room = cell.W - 2.0 * pad;
  const double step = std::min(std::floor(room / 25.0 * 4.0) / 4.0, cell.H * 0.25);
  const int width = std::max(1, static_cast<int>(std::floor(step * 0.6 + 0.5)));
  const int x = static_cast<int>(std::floor(cell.X + pad + step * index));
  return TRect{x, cell.Y + cell.H / 5, width, cell.H - 2 * (cell.H / 5)};
}

TEditorLayout EditorLayoutFor(double pixelsPerInch) {
  TEditorLayout l;
  const double d = Density(pixelsPerInch);
  const double s = d / 96.0;
  l.PixelsPerInch = d;
  l.Scale = s;
  l.Width = EditorWidthFor(d);
  l.Height = EditorHeightFor(d);
  l.FontPixels = static_cast<float>(13.0 * s);

  l.tabSoundFont = Design(4, 4, 80, 22, s);
  l.tabEffects = Design(84, 4, 64, 22, s);
  l.btnReset = Design(186, 4, 60, 20, s);
  l.paVersion = Design(250, 4, 66, 20, s);
  l.PageArea = Design(4, 26, 312, 130, s);

  l.lblSoundFont = Design(14, 36, 200, 16, s);
  l.stDefaultSoundFont = Design(14, 56, 292, 22, s);
  l.btnDefaultSoundfont = Design(14, 88, 80, 24, s);

  l.RzGBReverb = Design(8, 36, 182, 112, s);
  l.ReverbCheck = Design(16, 29, 74, 16, s);
  l.ReverbButtons[0] = Design(18, 62, 62, 16, s);   // Subtle
  l.ReverbButtons[3] = Design(82, 62, 50, 16, s);   // Club
  l.ReverbButtons[2] = Design(134, 62, 52, 16, s);  // Dark
  l.ReverbButtons[1] = Design(18, 94, 84, 16, s);   // Cupboard
  l.ReverbButtons[4] = Design(104, 94, 74, 16, s);  // Stadium
  l.RzGBLoudness = Design(196, 36, 114, 112, s);
  l.LoudnessCheck = Design(204, 29, 86, 16, s);
  l.nbLoudness = Design(214, 66, 44, 22, s);
  l.SpinUp = Design(258, 66, 16, 11, s);
  l.SpinDown = Design(258, 77, 16, 11, s);

  // The grid fills the rest of the window; rows are whole pixels.
  const int top = Px(160, s);
  const int left = Px(4, s);
  const int available = l.Height - top - Px(4, s);
  l.RowHeight = static_cast<int>(std::floor(available / 17.2));
  l.HeaderHeight = static_cast<int>(std::nearbyint(l.RowHeight * 1.2));
  const int widths[3] = {Px(30, s), Px(65, s), Px(210, s)};
  int x = left;
  for (int c = 0; c < 3; ++c) {
    l.ColumnX[c] = x;
    l.ColumnW[c] = widths[c];
    x += widths[c];
  }
  l.TracksInfoGrid = TRect{left, top, x - left, l.HeaderHeight + 16 * l.RowHeight};
  return l;
}

}  // namespace vstklm
