// Glyph outlines for metafile text where no GUI application gives us Qt's
// font database (a command-line host, a worker process, a fuzzer): the face
// is matched by fontconfig and its outlines come straight from FreeType, so
// they need neither a platform plug-in nor a display.
#pragma once

#include <QPainterPath>
#include <QString>

struct FT_LibraryRec_;
struct FT_FaceRec_;

class OutlineFont
{
public:
    // pixels is the em height; weight as in a logical font (400 normal, 700 bold).
    OutlineFont(const QString &family, double pixels, int weight, bool italic);
    ~OutlineFont();
    OutlineFont(const OutlineFont &) = delete;
    OutlineFont &operator=(const OutlineFont &) = delete;

    bool ok() const { return face_ != nullptr; }
    double ascent() const;
    double descent() const;
    double advance(char32_t ch);
    // The glyph with its origin on the baseline at 0, 0 and y growing down.
    QPainterPath glyph(char32_t ch);
    // Top of the underline below the baseline, and the thickness of the line.
    double underlinePosition() const;
    double lineThickness() const;

private:
    bool load(char32_t ch);

    FT_LibraryRec_ *library_ = nullptr;
    FT_FaceRec_ *face_ = nullptr;
};
