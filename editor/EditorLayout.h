// Where every control of the editor window sits, for a given screen
// density. Views place their controls at these rectangles, and tests click
// at them, so both agree on the window's geometry without a toolkit.
#pragma once

namespace vstklm {

/// A rectangle in window pixels (origin top left).
struct TRect {
  int X = 0, Y = 0, W = 0, H = 0;
  int Right() const { return X + W; }
  int Bottom() const { return Y + H; }
  int CenterX() const { return X + W / 2; }
  int CenterY() const { return Y + H / 2; }
  bool Contains(int x, int y) const { return x >= X && x < X + W && y >= Y && y < Y + H; }
};

/// The editor window's geometry. All sizes are designed at 96 pixels per
/// inch and scaled with the screen's density, each rounded to whole pixels
/// (halves to even).
struct TEditorLayout {
  double PixelsPerInch = 96.0;
  double Scale = 1.0;  ///< PixelsPerInch / 96
  int Width = 0;       ///< client width: Round(320 * scale)
  int Height = 0;      ///< client height: Round(435 * scale)
  float FontPixels = 13.0f;

  // Top strip: the two tab headers, the reset button and the version panel.
  TRect tabSoundFont, tabEffects, btnReset, paVersion;
  /// The frame of the current tab page.
  TRect PageArea;

  // Page "SoundFont".
  TRect lblSoundFont, stDefaultSoundFont, btnDefaultSoundfont;

  // Page "Effects". The check boxes sit in the group boxes' banners; a
  // check box's rectangle is its clickable area, the box itself is the
  // square at its left end (`CheckSquare`).
  TRect RzGBReverb, ReverbCheck;
  /// The reverb buttons by program number - 1: Subtle, Cupboard, Dark,
  /// Club, Stadium (Subtle, Club and Dark on the top row).
  TRect ReverbButtons[5];
  TRect RzGBLoudness, LoudnessCheck;
  /// The number box's text field and its two spin buttons.
  TRect nbLoudness, SpinUp, SpinDown;

  // The channel grid below the pages: a header row 1.2 times as high as
  // the 16 channel rows; columns "CH", "Playing", "SoundFont Preset".
  TRect TracksInfoGrid;
  int ColumnX[3] = {}, ColumnW[3] = {};
  int HeaderHeight = 0, RowHeight = 0;

  /// The cell of grid row `row` (0 = header, 1 to 16 = channels) and
  /// column `col` (0 to 2).
  TRect Cell(int row, int col) const;
  /// The square of a check box or radio button whose clickable area is `r`.
  static TRect CheckSquare(const TRect& r) { return TRect{r.X, r.Y, r.H, r.H}; }
  /// Bar `index` of a "Playing" cell `cell`: one upright bar per sounding
  /// note, from `pad` pixels in, spread so that the most a cell shows (25)
  /// fit its width.
  static TRect ActivityBar(const TRect& cell, int index, double pad);
};

/// The layout for a screen of `pixelsPerInch` (values at or below 0 count
/// as 96).
TEditorLayout EditorLayoutFor(double pixelsPerInch);

/// The editor rectangle's size for the density: Round(320 * d / 96) wide
/// and Round(435 * d / 96) high, halves to even.
int EditorWidthFor(double pixelsPerInch);
int EditorHeightFor(double pixelsPerInch);

}  // namespace vstklm
