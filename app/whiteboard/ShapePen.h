#pragma once

// The current pen and font (g_penColor, g_penWidth, g_fontSize) given to the
// selected shapes of a drawing scene, as both drawing layers do when a colour
// or size is chosen on their tool bar. GUI thread.

class DrawScene;

// For each selected shape in the order of the scene's selection: colour
// g_penColor (a highlighter stroke at alpha 153), a solid square-capped
// bevel-joined pen of width g_penWidth (a dashed line dashed; an arrow half
// the width, head 9 x that, filled at full alpha), font "宋体" at
// g_fontSize; the shape's geometry recomputed and a text shape fitted anew.
// Then the whole scene is repainted.
void ApplyPenToSelectedShapes(DrawScene* scene);
