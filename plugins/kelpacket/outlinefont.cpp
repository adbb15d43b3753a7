/*
 * Looks a font family up through fontconfig, opens the matched file with FreeType at a fixed pixel
 * size, and reads metrics and outlines from that face. The constructor does all the setup. If it
 * ends without a usable face, face_ stays null, the metric methods return 0 and glyph returns an
 * empty path. advance and glyph both go through load, which refills the face's one glyph slot, so
 * each must take what it needs before the next load.
 */
#include "outlinefont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kUnit = 64.0; // FreeType's 26.6 fixed point

QPointF At(const FT_Vector *v)
{
    // 26.6 units become pixels and y is flipped to grow downwards: (96, 128) gives (1.5, -2.0).
    return QPointF(v->x / kUnit, -v->y / kUnit);
}

int MoveTo(const FT_Vector *to, void *user)
{
    auto *path = static_cast<QPainterPath *>(user);
    // FreeType does not announce the end of a contour, so each new one closes the one before it;
    // glyph closes the last.
    path->closeSubpath();
    path->moveTo(At(to));
    return 0;
}
int LineTo(const FT_Vector *to, void *user)
{
    static_cast<QPainterPath *>(user)->lineTo(At(to));
    return 0;
}
int ConicTo(const FT_Vector *control, const FT_Vector *to, void *user)
{
    static_cast<QPainterPath *>(user)->quadTo(At(control), At(to));
    return 0;
}
int CubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user)
{
    static_cast<QPainterPath *>(user)->cubicTo(At(c1), At(c2), At(to));
    return 0;
}

} // namespace

OutlineFont::OutlineFont(const QString &family, double pixels, int weight, bool italic)
{
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return;
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    // fontconfig has its own weight scale, so the 100 to 900 value must be converted.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 100, 900)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return;
    FcChar8 *file = nullptr;
    int index = 0;
    // The string belongs to match, which therefore has to outlive FT_New_Face.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        if (FT_Init_FreeType(&library) == 0) {
            // Kept at once, so that the destructor releases the library even when no face opens.
            library_ = library;
            if (FT_New_Face(library, reinterpret_cast<const char *>(file), index, &face) == 0) {
                // Points at 72 per inch are pixels.
                const auto size =
                    static_cast<FT_F26Dot6>(std::lround(std::clamp(pixels, 1.0, 4096.0) * kUnit));
                if (FT_IS_SCALABLE(face) && FT_Set_Char_Size(face, 0, size, 72, 72) == 0)
                    face_ = face;
                else
                    FT_Done_Face(face);
            }
        }
    }
    FcPatternDestroy(match);
}

OutlineFont::~OutlineFont()
{
    // The face goes first, because FT_Done_FreeType also destroys the faces of its library.
    if (face_)
        FT_Done_Face(face_);
    if (library_)
        FT_Done_FreeType(library_);
}

double OutlineFont::ascent() const
{
    return face_ ? face_->size->metrics.ascender / kUnit : 0;
}

double OutlineFont::descent() const
{
    // FreeType's descender is negative below the baseline; the sign change makes the result
    // positive.
    return face_ ? -face_->size->metrics.descender / kUnit : 0;
}

double OutlineFont::underlinePosition() const
{
    return face_ ? -FT_MulFix(face_->underline_position, face_->size->metrics.y_scale) / kUnit : 0;
}

double OutlineFont::lineThickness() const
{
    if (!face_)
        return 0;
    // The thickness is in font units, which y_scale turns into 26.6 pixels. A computed 0.6 pixel
    // is raised to 1.
    return std::max(1.0, FT_MulFix(face_->underline_thickness, face_->size->metrics.y_scale) / kUnit);
}

bool OutlineFont::load(char32_t ch)
{
    return face_ && FT_Load_Char(face_, ch, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0;
}

double OutlineFont::advance(char32_t ch)
{
    return load(ch) ? face_->glyph->advance.x / kUnit : 0;
}

QPainterPath OutlineFont::glyph(char32_t ch)
{
    QPainterPath path;
    // Overlapping contours of the same direction stay filled, where the odd-even rule would cut
    // holes.
    path.setFillRule(Qt::WindingFill);
    if (!load(ch) || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return path;
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    FT_Outline_Decompose(&face_->glyph->outline, &funcs, &path);
    path.closeSubpath();
    return path;
}
