// The "ftf" font module: the module record, the face record read from 'FTFH', the glyph-program
// decoder over 'FTFG', and the scaling, grid fitting and outline building of a glyph.
#include "kite/scene/text/GlyphProgramFont.h"

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <new>

namespace kite
{
namespace
{
constexpr FT_ULong kHeaderTag = FT_MAKE_TAG('F', 'T', 'F', 'H');
constexpr FT_ULong kProgramTag = FT_MAKE_TAG('F', 'T', 'F', 'G');
// Entry n and entry n + 1 of this table bound glyph n's program inside 'FTFG', as ftf_locate_glyph
// reads them.
constexpr FT_ULong kLocationTag = FT_MAKE_TAG('l', 'o', 'c', 'a');

// FreeType's outlines count points and contours in shorts.
constexpr size_t kMaxOutlinePoints = 32767;
// One glyph load may read this many program bytes and hold this many points (each point counting
// 16), however its references multiply: a handful of references to references, each repeated, would
// otherwise cost exponential time within the nesting bound.
constexpr uint64_t kDecodeBudget = uint64_t{1} << 22;

// The first hook runs when a face opens and builds its record; the second runs at a glyph load and
// sets the base that programs are read from.
const FTF_ModuleInterface kInterface = {ftf_face_init, ftf_glyph_load_hook};

// The library's plain module object: its class, library and memory.
constexpr FT_Long kPlainModuleSize = 3 * sizeof(void*);

const FT_Module_Class kModuleClass = {
    0, kPlainModuleSize, "ftf", 0x10000, 0x20000, &kInterface, nullptr, nullptr, nullptr,
};

// Reads length bytes of a table from offset.
FT_Error loadTable(FT_Face face, FT_ULong tag, FT_ULong offset, std::vector<uint8_t>& out, FT_ULong length)
{
    out.resize(length);
    // FreeType takes a length of 0 as a question for the table's size, so an empty read has to end
    // before the call.
    if (length == 0)
    {
        return 0;
    }
    FT_ULong size = length;
    // FreeType does not hold the read to the table: callers keep offset + length within it.
    return FT_Load_Sfnt_Table(face, tag, static_cast<FT_Long>(offset), out.data(), &size);
}

FT_Error tableLength(FT_Face face, FT_ULong tag, FT_ULong& length)
{
    // A zero length with no buffer makes FreeType report the table's size without loading it; a
    // missing table comes back as an error.
    length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length);
}

bool mulChecked(int64_t a, int64_t b, int64_t& out)
{
    // On overflow out still receives the wrapped product, so a caller must drop it when this
    // returns false. addChecked behaves the same way.
    return !__builtin_mul_overflow(a, b, &out);
}

bool addChecked(int64_t a, int64_t b, int64_t& out)
{
    return !__builtin_add_overflow(a, b, &out);
}

// acc += (a * b) >> 6, false on overflow.
bool addProduct(int64_t& acc, int64_t a, int64_t b)
{
    // Transform values count 64 as 1.0, so a product of two carries 64 twice and one factor is
    // shifted out. The shift rounds downwards: 32 * -3 = -96 becomes -2, not -1.
    int64_t product = 0;
    return mulChecked(a, b, product) && addChecked(acc, product >> 6, acc);
}

// c = t o l, each product shifted by 6 on its own; false on overflow.
bool compose(const int64_t* t, const int64_t* l, int64_t* c)
{
    // The outer translation t[4], t[5] is the starting value, and l's translation is added after
    // passing through t's matrix. With t doubling (128) and moving by 640, and l moving by 320,
    // r[4] = 640 + (320 * 128 >> 6) = 1280. The seventh value, the scale of offset points,
    // multiplies by itself.
    int64_t r[7] = {0, 0, 0, 0, t[4], t[5], 0};
    const bool ok =
        addProduct(r[0], t[0], l[0]) && addProduct(r[0], t[2], l[1]) && addProduct(r[1], t[1], l[0]) &&
        addProduct(r[1], t[3], l[1]) && addProduct(r[2], t[0], l[2]) && addProduct(r[2], t[2], l[3]) &&
        addProduct(r[3], t[1], l[2]) && addProduct(r[3], t[3], l[3]) && addProduct(r[4], l[4], t[0]) &&
        addProduct(r[4], l[5], t[2]) && addProduct(r[5], l[4], t[1]) && addProduct(r[5], l[5], t[3]) &&
        addProduct(r[6], t[6], l[6]);
    // Results are gathered in r and copied last, so c may be the same array as t or l, and it
    // keeps its old contents on failure.
    if (ok)
    {
        std::copy(r, r + 7, c);
    }
    return ok;
}

// Reads a program's bytes with the record's value widths; every read is checked against the end.
struct ProgramReader
{
    const uint8_t* bytes;
    size_t size;
    size_t pos = 0;

    // Comparing with the bytes left, rather than adding n to pos, cannot wrap. It relies on pos
    // staying at or below size, so any code that moves pos must ask here first.
    bool has(size_t n) const { return n <= size - pos; }
    bool byte(unsigned& out)
    {
        if (!has(1))
        {
            return false;
        }
        out = bytes[pos++];
        return true;
    }
    // A signed big-endian value: one byte when width is 1, else two.
    bool value(unsigned width, int64_t& out)
    {
        if (width == 1)
        {
            if (!has(1))
            {
                return false;
            }
            out = static_cast<int8_t>(bytes[pos++]);
            return true;
        }
        if (!has(2))
        {
            return false;
        }
        // The two bytes are joined unsigned and then reinterpreted, which gives the sign: FF FE
        // reads as -2.
        out = static_cast<int16_t>(static_cast<uint16_t>(bytes[pos] << 8 | bytes[pos + 1]));
        pos += 2;
        return true;
    }
};

// The transform values named by a mask: coordinate width for m4 and m5 (then times 64), transform
// width for the others.
bool readMaskedValues(ProgramReader& in, const FTF_FaceData& record, unsigned mask, int64_t* m)
{
    // Bits 0 to 6 name m0 to m6 in that order, and values whose bit is clear keep what m already
    // held. Bit 7 is not looked at here; decode uses it to announce shape edits.
    for (int i = 0; i < 7; ++i)
    {
        if (mask & (1u << i))
        {
            const bool translation = i == 4 || i == 5;
            if (!in.value(translation ? record.coordinateWidth : record.transformWidth, m[i]))
            {
                return false;
            }
            if (translation)
            {
                // Translations are stored in whole grid units and brought to the 64-based scale of
                // the other values, so that compose and scaleShape can treat them alike.
                m[i] *= 64;
            }
        }
    }
    return true;
}

// One change to a point of a referenced glyph. The raw byte o keeps the action in its top two bits
// and tag and anchor choices in bits 4 and 5; dx and dy are a distance for a move but the point's
// own coordinates for an insert.
struct PointEdit
{
    unsigned o = 0;
    unsigned index = 0;
    int64_t dx = 0;
    int64_t dy = 0;
};

// Changes to one shape that a reference brought in, named by its position in the decoded list of
// that reference. They are collected while reading and applied after the referenced glyph is
// decoded.
struct ShapeEdit
{
    unsigned shape = 0;
    bool toggleReverse = false;
    bool transformed = false;
    FTF_Transform transform;
    std::vector<PointEdit> points;
};

// Reads one edit record. The first byte goes back through d because its bit 7 tells decode whether
// another record follows.
bool readShapeEdit(ProgramReader& in, const FTF_FaceData& record, ShapeEdit& edit, unsigned& d)
{
    unsigned e = 0;
    if (!in.byte(d))
    {
        return false;
    }
    edit.shape = d & 0x3f;
    if (d & 0x40)
    {
        unsigned high = 0;
        if (!in.byte(high))
        {
            return false;
        }
        // The extra byte sits above bit 7 while the low six bits stay as they were: d = 0x45 with
        // a following 01 gives 0x105, shape 261.
        edit.shape = (high << 8) | (d & 0x3f);
    }
    if (!in.byte(e))
    {
        return false;
    }
    // The byte e packs four things: bits 0 to 2 count the point edits, bit 3 widens their indices,
    // bit 4 flips the direction and bits 5 to 7 choose the transform form. Forms 0 and 1 carry no
    // transform, hence the test against 0x40.
    edit.toggleReverse = (e & 0x10) != 0;
    edit.transformed = e >= 0x40;
    // Each form below fills in just the values it names; the rest stay as FTF_Transform was
    // constructed.
    int64_t* m = edit.transform.m;
    switch (e >> 5)
    {
    case 2:
        if (!in.value(record.transformWidth, m[0]))
        {
            return false;
        }
        break;
    case 3:
        if (!in.value(record.transformWidth, m[3]))
        {
            return false;
        }
        break;
    case 6:
        if (!in.value(record.transformWidth, m[6]))
        {
            return false;
        }
        break;
    case 4:
    case 5:
    {
        int64_t& target = m[(e >> 5) == 4 ? 4 : 5];
        if (!in.value(record.coordinateWidth, target))
        {
            return false;
        }
        target *= 64;
        break;
    }
    case 7:
    {
        // The general form uses the same mask and value layout as a reference's own transform,
        // except that bit 7 of this mask has no effect.
        unsigned mask = 0;
        if (!in.byte(mask) || !readMaskedValues(in, record, mask, m))
        {
            return false;
        }
        break;
    }
    default:
        break;
    }
    const unsigned count = e & 7;
    for (unsigned i = 0; i < count; ++i)
    {
        PointEdit p;
        if (!in.byte(p.o))
        {
            return false;
        }
        p.index = p.o & 0x0f;
        // Bit 3 of e applies to all point edits of the record, so each then spends a second byte.
        // For o = 0x83 followed by 02 the index is 0x203 = 515.
        if (e & 0x08)
        {
            unsigned high = 0;
            if (!in.byte(high))
            {
                return false;
            }
            p.index = (high << 8) | (p.o & 0x0f);
        }
        const unsigned w = record.coordinateWidth;
        bool ok = true;
        // Inserts carry both coordinates, and moves carry what their bits 4 and 5 ask for: both, x
        // alone, y alone, or one value for both. Below 0x80 (collapse and set tag) no operand
        // follows. Reading a wrong number of values here would shift everything after it in the
        // program.
        if (p.o >= 0xC0)
        {
            ok = in.value(w, p.dx) && in.value(w, p.dy);
        }
        else if (p.o >= 0x80)
        {
            switch (p.o >> 4)
            {
            case 8:
                ok = in.value(w, p.dx) && in.value(w, p.dy);
                break;
            case 9:
                ok = in.value(w, p.dx);
                break;
            case 10:
                ok = in.value(w, p.dy);
                break;
            default:
                ok = in.value(w, p.dx);
                // Top nibble 11 is a diagonal move: o = 0xB2 with value 5 moves point 2 by (5, 5).
                p.dy = p.dx;
                break;
            }
        }
        if (!ok)
        {
            return false;
        }
        edit.points.push_back(p);
    }
    return true;
}

// Applies one point edit to a shape; false for an edit the shape cannot take (an insert past the
// 65,535 offset points a shape may hold, or coordinates that overflow).
bool applyPointEdit(FTF_Shape& s, const PointEdit& edit)
{
    // Anchors fill positions 0 to a - 1 of x, y and tags, and offset points the b positions after
    // them. anchorIndices holds an entry per offset point alone, so it is indexed by p - a. Edits
    // that name a point outside their range change nothing and still succeed.
    const unsigned a = s.anchorCount;
    const unsigned b = s.offsetCount;
    const unsigned p = edit.index;
    const bool anchored = !s.anchorIndices.empty();
    switch (edit.o >> 6)
    {
    case 0: // collapse onto the neighbouring offset point
        if (p >= a && p < a + b && b > 1)
        {
            // The first offset point takes its successor's place and the others take their
            // predecessor's. With a = 2, points 2 and 4 both copy point 3. The point count stays
            // the same, so later indices do not shift.
            const unsigned q = p == a ? p + 1 : p - 1;
            s.x[p] = s.x[q];
            s.y[p] = s.y[q];
            s.tags[p] = s.tags[q];
            if (anchored)
            {
                s.anchorIndices[p - a] = s.anchorIndices[q - a];
            }
        }
        return true;
    case 1: // set tag
        if (p < a + b)
        {
            // The whole tag is replaced by 0 or 1, so a contour end in bit 7 or a y-fitting mark
            // in bit 1 goes with it.
            s.tags[p] = static_cast<uint8_t>((edit.o >> 4) & 1);
        }
        return true;
    case 2: // move
        if (p < a + b)
        {
            // p may be an anchor too. Moving one carries every offset point that hangs on it,
            // because ftf_read_glyph adds the anchor's position to them at the end.
            return addChecked(s.x[p], edit.dx, s.x[p]) && addChecked(s.y[p], edit.dy, s.y[p]);
        }
        return true;
    default: // insert a new offset point after p
        if (p < a || p >= a + b)
        {
            return true;
        }
        if (b >= 0xFFFF)
        {
            return false;
        }
        if (anchored)
        {
            // Bit 5 hangs the new point on p's anchor; otherwise it takes the next point's,
            // wrapping to the first after the last. With b = 3 and k = 2 there is no entry 3, so
            // entry 0 is used.
            const unsigned k = p - a;
            const uint8_t anchor = (edit.o & 0x20) ? s.anchorIndices[k]
                                   : k + 1 < b     ? s.anchorIndices[k + 1]
                                                   : s.anchorIndices[0];
            s.anchorIndices.insert(s.anchorIndices.begin() + k + 1, anchor);
        }
        // x, y, tags and anchorIndices grow at the same place and offsetCount follows, which keeps
        // the arrays parallel. Later edits of the same record count points with this one included.
        s.x.insert(s.x.begin() + p + 1, edit.dx);
        s.y.insert(s.y.begin() + p + 1, edit.dy);
        s.tags.insert(s.tags.begin() + p + 1, static_cast<uint8_t>((edit.o >> 4) & 1));
        s.offsetCount = b + 1;
        return true;
    }
}

// One state is passed by reference through the whole recursion, so nested references draw on a
// single budget.
struct DecodeState
{
    const FTF_FaceData& record;
    FT_ULong base;
    uint64_t spent = 0;

    bool spend(uint64_t units)
    {
        // The total only grows and is tested after adding, so spending exactly 4,194,304 units
        // still passes.
        spent += units;
        return spent <= kDecodeBudget;
    }
};

// Appends glyph g's shapes to out in program order. A program is a chain of items, each a shape of
// its own or a reference to another glyph, which is decoded by recursion with its transform
// composed onto t. On an error out may already hold some shapes; ftf_decode_glyph shields its
// caller from that.
FT_Error decode(DecodeState& state, FTF_ShapeList& out, const FTF_Transform& t, FT_ULong g, int depth)
{
    const FTF_FaceData& record = state.record;
    if (g >= record.glyphCount)
    {
        return FT_Err_Invalid_Glyph_Index;
    }
    FT_ULong offset = 0;
    FT_ULong length = 0;
    if (FT_Error error = record.locateGlyph(record.face, static_cast<FT_UInt>(g), &offset, &length))
    {
        return error;
    }
    // A glyph without a program, such as a space, succeeds with no shapes, and a reference to it
    // simply adds nothing.
    if (length == 0)
    {
        return 0;
    }
    // Whatever the locator says, nothing is read outside 'FTFG'.
    if (offset > record.glyphDataLength || length > record.glyphDataLength - offset)
    {
        return FT_Err_Invalid_Table;
    }
    // Each decode costs its call as well as its bytes.
    if (!state.spend(64 + uint64_t{length}))
    {
        return FT_Err_Invalid_Composite;
    }
    std::vector<uint8_t> program;
    if (FT_Error error = loadTable(record.face, kProgramTag, state.base + offset, program, length))
    {
        return error;
    }
    ProgramReader in{program.data(), program.size()};
    const unsigned w = record.coordinateWidth;
    for (;;)
    {
        unsigned header = 0;
        if (!in.byte(header))
        {
            return FT_Err_Invalid_Composite;
        }
        // Bit 7 of an item's header tells a shape from a reference, and bit 6 says that another
        // item follows.
        if (header & 0x80)
        {
            unsigned a = 0;
            unsigned bHigh = 0;
            unsigned bLow = 0;
            if (!in.byte(a) || !in.byte(bHigh) || !in.byte(bLow))
            {
                return FT_Err_Invalid_Composite;
            }
            const unsigned b = bHigh << 8 | bLow;
            const size_t points = a + b;
            // Anchor indices are stored when the shape has both sorts of points. With no anchors,
            // the offset points are complete positions in themselves.
            const bool anchored = a > 0 && b > 0;
            // This one test covers the whole body, which is why the reads below ignore their
            // results. For a = 2, b = 4 and one-byte coordinates it asks for 12 coordinate bytes,
            // 6 tags and 4 anchor indices, 22 in all. It also comes before the vectors are sized,
            // so the counts cannot make them outgrow the program.
            if (!in.has(points * 2 * w + points + (anchored ? b : 0)) || !state.spend(16 * points + 1))
            {
                return FT_Err_Invalid_Composite;
            }
            FTF_Shape shape;
            // The transform is stored beside the points, not applied to them. Points stay in grid
            // units until scaleShape, so edits from outer references work on the raw coordinates.
            std::copy(t.m, t.m + 7, shape.m);
            shape.anchorCount = a;
            shape.offsetCount = b;
            shape.x.resize(points);
            shape.y.resize(points);
            for (size_t i = 0; i < points; ++i)
            {
                in.value(w, shape.x[i]);
                in.value(w, shape.y[i]);
            }
            shape.tags.assign(program.begin() + static_cast<long>(in.pos),
                              program.begin() + static_cast<long>(in.pos + points));
            in.pos += points;
            if (anchored)
            {
                shape.anchorIndices.assign(program.begin() + static_cast<long>(in.pos),
                                           program.begin() + static_cast<long>(in.pos + b));
                in.pos += b;
                // An offset point must hang on an anchor the shape has.
                for (uint8_t anchor : shape.anchorIndices)
                {
                    if (anchor >= a)
                    {
                        return FT_Err_Invalid_Composite;
                    }
                }
            }
            out.push_back(std::move(shape));
        }
        else
        {
            // The low three bits give the number of index bytes, big-endian: header 02 followed by
            // 01 05 refers to glyph 261. With no bytes it refers to glyph 0.
            const unsigned k = header & 7;
            if (!in.has(k))
            {
                return FT_Err_Invalid_Composite;
            }
            uint64_t index = 0;
            for (unsigned i = 0; i < k; ++i)
            {
                index = index << 8 | program[in.pos++];
            }
            unsigned mask = 0;
            FTF_Transform local;
            if (!in.byte(mask) || !readMaskedValues(in, record, mask, local.m))
            {
                return FT_Err_Invalid_Composite;
            }
            std::vector<ShapeEdit> edits;
            if (mask & 0x80)
            {
                unsigned d = 0;
                // The edits lie before the next item, so all of them are read now even though the
                // shapes they change are not decoded yet.
                do
                {
                    ShapeEdit edit;
                    if (!readShapeEdit(in, record, edit, d) || !state.spend(1))
                    {
                        return FT_Err_Invalid_Composite;
                    }
                    edits.push_back(std::move(edit));
                } while (d & 0x80);
            }
            FTF_Transform composed;
            // The nesting test stops a glyph that refers to itself, directly or through others.
            // The composed transform is the reference's own applied first, then the one inherited
            // from outside.
            if (depth >= FTF_MaxNesting || !state.spend(1) || !compose(t.m, local.m, composed.m))
            {
                return FT_Err_Invalid_Composite;
            }
            // A list of its own makes shape numbers in the edits count from this reference's first
            // shape, including those from references further down, and not from what out already
            // holds.
            FTF_ShapeList scratch;
            if (FT_Error error = decode(state, scratch, composed, static_cast<FT_ULong>(index), depth + 1))
            {
                return error;
            }
            for (const ShapeEdit& edit : edits)
            {
                if (edit.shape >= scratch.size())
                {
                    continue;
                }
                FTF_Shape& s = scratch[edit.shape];
                if (edit.toggleReverse)
                {
                    // A toggle rather than a set: two nested references that both reverse a shape
                    // cancel out.
                    s.reverse = !s.reverse;
                }
                if (edit.transformed)
                {
                    // The edit acts in the shape's own coordinates.
                    int64_t m[7];
                    if (!compose(s.m, edit.transform.m, m))
                    {
                        return FT_Err_Invalid_Composite;
                    }
                    std::copy(m, m + 7, s.m);
                }
                for (const PointEdit& p : edit.points)
                {
                    // Each point edit is charged like a stored point, since an insert makes the
                    // shape one point larger.
                    if (!applyPointEdit(s, p) || !state.spend(16))
                    {
                        return FT_Err_Invalid_Composite;
                    }
                }
            }
            for (FTF_Shape& s : scratch)
            {
                out.push_back(std::move(s));
            }
        }
        // The chain ends at the first item without bit 6; bytes left after it are ignored.
        if (!(header & 0x40))
        {
            return 0;
        }
    }
}

unsigned fittingByte(const FTF_FaceData& record, unsigned ppem)
{
    // Sizes beyond the table use its nearest end: for a table from 8 to 20, 50 ppem reads entry
    // 12. ftf_face_init has refused a last size below the first, which std::clamp needs.
    const unsigned size = std::clamp(ppem, record.firstFittingSize, record.lastFittingSize);
    return record.fitting[size - record.firstFittingSize];
}

// (a * x + b * y + c) >> s, false on overflow.
bool mapChecked(int64_t a, int64_t x, int64_t b, int64_t y, int64_t c, unsigned s, int64_t& out)
{
    // c joins the sum before the shift, so the three parts are rounded down once together instead
    // of one by one.
    int64_t ax = 0;
    int64_t by = 0;
    int64_t sum = 0;
    if (!mulChecked(a, x, ax) || !mulChecked(b, y, by) || !addChecked(ax, by, sum) ||
        !addChecked(sum, c, sum))
    {
        return false;
    }
    out = sum >> s;
    return true;
}

// Turns a shape's points in place from grid units into 26.6 pixels. The 64 in the matrix values
// supplies the 26.6 fraction and the shift divides by the grid size: with shift 8, m0 = 64 and 16
// ppem, x = 128 gives 64 * 16 * 128 >> 8 = 512, or 8 pixels. The y factors are negated because
// grid y runs down from the ascender while outline y runs up.
bool scaleShape(FTF_Shape& shape, const FTF_FaceData& record, int64_t xppem, int64_t yppem, int64_t asc)
{
    const unsigned s = record.gridShift;
    const int64_t* m = shape.m;
    int64_t a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0, t1 = 0, t2 = 0, t3 = 0;
    if (!mulChecked(m[0], xppem, a) || !mulChecked(m[2], xppem, b) || !mulChecked(-m[1], yppem, c) ||
        !mulChecked(-m[3], yppem, d))
    {
        return false;
    }
    // tx = 64 xppem xoff + m4 xppem; ty = (asc << s) - 64 yppem yoff - m5 yppem.
    if (!mulChecked(64 * xppem, record.xOrigin, t1) || !mulChecked(m[4], xppem, t2) ||
        !addChecked(t1, t2, tx))
    {
        return false;
    }
    // asc is already in 26.6, so it is raised by the grid shift to survive the shift in
    // mapChecked. A checked multiply does this, as asc may be negative or large.
    if (!mulChecked(asc, int64_t{1} << s, t1) || !mulChecked(64 * yppem, record.yOrigin, t2) ||
        !mulChecked(m[5], yppem, t3) || __builtin_sub_overflow(t1, t2, &ty) ||
        __builtin_sub_overflow(ty, t3, &ty))
    {
        return false;
    }
    // Offset points are distances from an anchor, so they take m6 and the size but no origin or
    // ascender; adding those here would count them twice once the anchor is added.
    int64_t ox = 0, oy = 0;
    if (!mulChecked(m[6], xppem, ox) || !mulChecked(-m[6], yppem, oy))
    {
        return false;
    }
    const size_t points = shape.x.size();
    for (size_t i = 0; i < points; ++i)
    {
        // Both coordinates are copied first, because the new x is written before y is worked out
        // from the old x.
        const int64_t x = shape.x[i];
        const int64_t y = shape.y[i];
        if (shape.anchorCount > 0 && i >= shape.anchorCount)
        {
            // Offset points are scaled only: neither rotated, skewed nor moved.
            if (!mapChecked(ox, x, 0, 0, 0, s, shape.x[i]) || !mapChecked(oy, y, 0, 0, 0, s, shape.y[i]))
            {
                return false;
            }
        }
        else if (!mapChecked(a, x, b, y, tx, s, shape.x[i]) || !mapChecked(c, x, d, y, ty, s, shape.y[i]))
        {
            return false;
        }
    }
    return true;
}
} // namespace

// Hands out the one constant class record. FreeType keeps a pointer to it for the life of the
// module, so it has to be static.
const FT_Module_Class& ftf_module_class()
{
    return kModuleClass;
}

// Null means that the face is not a glyph-program face or that its setup has not finished. The
// finalizer is compared as well as the mark, so that generic data set by someone else is not taken
// for this record.
FTF_FaceData* ftf_face_data(FT_Face face)
{
    if (!face || !(face->face_flags & FTF_FaceMark) || face->generic.finalizer != ftf_face_done)
    {
        return nullptr;
    }
    return static_cast<FTF_FaceData*>(face->generic.data);
}

// FreeType calls this through the face's generic slot when the face is destroyed, which ties the
// record's life to the face.
void ftf_face_done(void* object)
{
    auto* face = static_cast<FT_Face>(object);
    delete static_cast<FTF_FaceData*>(face->generic.data);
    face->generic.data = nullptr;
}

FT_Error ftf_face_init(FT_Stream, FT_Face face, FT_Int, FT_Int numParams, FT_Parameter* params)
{
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    // Other fonts succeed here without a mark, so they go on as ordinary faces and the glyph hook
    // leaves them alone.
    if (!head || head->Glyph_Data_Format != FTF_GlyphDataFormat)
    {
        return 0;
    }
    // A face has one generic slot; taking it over would lose the other owner's data and finalizer.
    if (face->generic.finalizer)
    {
        return FT_Err_Too_Many_Extensions;
    }
    // The first open parameter's data must be the locator function, which decode calls for each
    // glyph; its tag is not examined. A glyph-program face opened without it is refused.
    if (numParams < 1 || !params || !params[0].data)
    {
        return FT_Err_Invalid_Argument;
    }
    auto* record = new (std::nothrow) FTF_FaceData();
    if (!record)
    {
        return FT_Err_Out_Of_Memory;
    }
    // The record is attached before anything is read, and the error returns below do not delete
    // it; that is left to the finalizer.
    face->generic.data = record;
    face->generic.finalizer = ftf_face_done;
    record->face = face;
    record->locateGlyph = reinterpret_cast<FTF_LocateGlyph>(params[0].data);

    FT_ULong length = 0;
    if (FT_Error error = tableLength(face, kHeaderTag, length))
    {
        return error;
    }
    std::vector<uint8_t> header;
    // The read is cut to the table's real length, and a table shorter than the 18 fixed bytes is
    // refused before any field is taken from it.
    if (FT_Error error = loadTable(face, kHeaderTag, 0, header, std::min<FT_ULong>(length, 18)))
    {
        return error;
    }
    if (length < 18)
    {
        return FT_Err_Invalid_Stream_Read;
    }
    auto u16 = [&](size_t at) { return unsigned(header[at] << 8 | header[at + 1]); };
    auto u32 = [](const uint8_t* p)
    { return FT_ULong(p[0]) << 24 | FT_ULong(p[1]) << 16 | p[2] << 8 | p[3]; };
    record->version = u32(header.data());
    record->glyphCount = u32(header.data() + 4);
    record->gridSize = u16(8);
    record->gridShift = header[10];
    record->valueWidths = header[11];
    record->xOrigin = static_cast<int16_t>(u16(12));
    record->yOrigin = static_cast<int16_t>(u16(14));
    record->firstFittingSize = header[16];
    record->lastFittingSize = header[17];
    // Equal sizes are allowed and mean one fitting byte. A reversed range would make the unsigned
    // size below wrap.
    if (record->lastFittingSize < record->firstFittingSize)
    {
        return FT_Err_Invalid_Table;
    }
    const FT_ULong fittingSize = record->lastFittingSize - record->firstFittingSize + 1;
    std::vector<uint8_t> bytes;
    // The fitting bytes and a four-byte flag count follow the fixed part. Sizes 9 to 24 give 16
    // fitting bytes, so the count sits at 34 and the table must reach 38.
    if (length < 18 + fittingSize + 4)
    {
        return FT_Err_Invalid_Stream_Read;
    }
    if (FT_Error error = loadTable(face, kHeaderTag, 18, bytes, fittingSize + 4))
    {
        return error;
    }
    record->fitting.assign(bytes.begin(), bytes.begin() + static_cast<long>(fittingSize));
    record->flagCount = u32(bytes.data() + fittingSize);
    if (record->flagCount != 0)
    {
        const FT_ULong at = 18 + fittingSize + 4;
        // Written as subtractions so that a huge flagCount cannot wrap the sum. length - at cannot
        // go below zero, because the check above has already covered at.
        if (length - at < 4 || length - at - 4 < record->flagCount)
        {
            return FT_Err_Invalid_Stream_Read;
        }
        // bytes is reused for the first flagged glyph's index; the fitting bytes and the count
        // have been copied out of it by now.
        if (FT_Error error = loadTable(face, kHeaderTag, at, bytes, 4))
        {
            return error;
        }
        record->firstFlagged = u32(bytes.data());
        if (FT_Error error = loadTable(face, kHeaderTag, at + 4, record->flags, record->flagCount))
        {
            return error;
        }
    }
    // Scaling divides by the grid with a shift, so the size must be exactly that power of two,
    // such as 1024 with shift 10.
    if (record->gridShift >= 16 || record->gridSize != (1u << record->gridShift))
    {
        return FT_Err_Invalid_PPem;
    }
    if (record->version != 0x10000)
    {
        return FT_Err_Invalid_Version;
    }
    // The high nibble sets the transform width and the low nibble the coordinate width; 1 means
    // one byte and any other value two. So 0x21 gives two-byte transforms and one-byte
    // coordinates.
    record->transformWidth = (record->valueWidths >> 4) == 1 ? 1 : 2;
    record->coordinateWidth = (record->valueWidths & 0x0f) == 1 ? 1 : 2;
    // The inclusive end is kept in 64 bits so that a high first index does not wrap. With no flags
    // it describes no range, which is why ftf_read_glyph tests flagCount first.
    record->lastFlagged = uint64_t{record->firstFlagged} + record->flagCount - 1;
    // The mark comes after the header checks, so ftf_face_data answers null for a face whose
    // header was refused.
    face->face_flags |= FTF_FaceMark;
    return tableLength(face, kProgramTag, record->glyphDataLength);
}

FT_Error ftf_glyph_load_hook(FTF_GlyphLoad* load, FT_Size, FT_GlyphSlot, FT_Int32)
{
    if (!ftf_face_data(load->face))
    {
        return 0;
    }
    // The length itself is not used; asking for it makes the load fail early when the face has no
    // program table.
    FT_ULong length = 0;
    if (FT_Error error = tableLength(load->face, kProgramTag, length))
    {
        return error;
    }
    // Programs are read from the table itself, so the base is its start.
    load->glyphDataBase = 0;
    return 0;
}

FT_Error ftf_locate_glyph(FT_Face face, FT_UInt glyphIndex, FT_ULong* offset, FT_ULong* length)
{
    *offset = 0;
    *length = 0;
    const FTF_FaceData* record = ftf_face_data(face);
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    if (!record || !head)
    {
        return FT_Err_Invalid_Argument;
    }
    // The head table chooses between long and short entries. The table holds one entry more than
    // it has glyphs: 10 bytes of short entries make 5, so glyph 3 is the last with both a start
    // and an end.
    const FT_ULong entry = head->Index_To_Loc_Format != 0 ? 4 : 2;
    FT_ULong tableSize = 0;
    if (FT_Error error = tableLength(face, kLocationTag, tableSize))
    {
        return error;
    }
    // A glyph past the location table is empty, as in TrueType.
    if (tableSize / entry < 2 || glyphIndex > tableSize / entry - 2)
    {
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (FT_Error error = loadTable(face, kLocationTag, glyphIndex * entry, bytes, 2 * entry))
    {
        return error;
    }
    auto read = [&](size_t at) -> FT_ULong
    {
        if (entry == 4)
        {
            return FT_ULong(bytes[at]) << 24 | FT_ULong(bytes[at + 1]) << 16 | bytes[at + 2] << 8 |
                   bytes[at + 3];
        }
        // Short entries store half the offset: 01 02 is 258 and means byte 516.
        return FT_ULong(bytes[at] << 8 | bytes[at + 1]) * 2;
    };
    // Both ends are cut to the program table, so the range passes decode's bounds check. An end at
    // or before the start counts as an empty glyph.
    const FT_ULong start = std::min(read(0), record->glyphDataLength);
    const FT_ULong end = std::min(read(entry), record->glyphDataLength);
    *offset = start;
    *length = end > start ? end - start : 0;
    return 0;
}

FT_Error ftf_decode_glyph(const FTF_FaceData& record, FT_ULong glyphDataBase, FTF_ShapeList& out,
                          const FTF_Transform& t, FT_ULong g)
{
    // Every top-level decode starts with a fresh budget and at nesting depth 0.
    DecodeState state{record, glyphDataBase};
    // Shapes go to the caller's list after the whole glyph has decoded, so a failure leaves that
    // list as it was.
    FTF_ShapeList shapes;
    if (FT_Error error = decode(state, shapes, t, g, 0))
    {
        return error;
    }
    for (FTF_Shape& s : shapes)
    {
        out.push_back(std::move(s));
    }
    return 0;
}

// Grid-fits one point in 26.6, x by u and y by v. Each byte holds a mode in its top two bits, then
// an enable bit and a two-bit rule, in bits 5 and 4-3 of u and bits 2 and 1-0 of v. The enabled
// rule also needs the tag's bit, bit 0 for x and bit 1 for y; the modes ignore the tag.
void ftf_fit_point(int64_t& x, int64_t& y, unsigned tag, bool primary, unsigned u, unsigned v)
{
    auto fit = [primary](int64_t& value, unsigned mode, bool enabled, unsigned how)
    {
        // Mode 2 centres every point in its pixel, while mode 1 does so for anchors and lets
        // offset points fall through to the enabled rule. For 100 the centre is 64 + 32 = 96; for
        // -10 it is -64 + 32 = -32, since the mask rounds down.
        if (mode == 2 || (primary && mode == 1))
        {
            value = (value & ~int64_t{63}) + 32;
        }
        else if (enabled && how == 2)
        {
            // Rule 2 goes to the nearest pixel edge: 100 becomes 128, and 90 becomes 64.
            value = (value + 32) & ~int64_t{63};
        }
        else if (enabled && how == 1)
        {
            value = (value & ~int64_t{63}) + 32;
        }
    };
    fit(x, u >> 6, (tag & 1) && (u & 0x20), (u >> 3) & 3);
    fit(y, v >> 6, (tag & 2) && (v & 0x04), v & 3);
}

// Builds the glyph's outline in five steps whose order matters: decode, scale, advance, fit, then
// join offset points to their anchors. Fitting needs pixel units, and it must treat anchors and
// distances apart, before they are added.
FT_Error ftf_read_glyph(FTF_GlyphLoad* load)
{
    FT_Face face = load->face;
    const FTF_FaceData* record = ftf_face_data(face);
    // The glyph slot is needed as well as the record, because the outline is allocated from the
    // slot's library.
    if (!record || !face->glyph)
    {
        return FT_Err_Invalid_Argument;
    }
    FTF_ShapeList shapes;
    if (FT_Error error =
            ftf_decode_glyph(*record, load->glyphDataBase, shapes, FTF_Transform{}, load->glyphIndex))
    {
        return error;
    }

    const bool unscaled = (load->loadFlags & FT_LOAD_NO_SCALE) != 0;
    int64_t xppem = 0;
    int64_t yppem = 0;
    int64_t asc = 0;
    if (unscaled || !face->size)
    {
        // With 64 * ppem equal to the em, scaling yields font units instead of 26.6 pixels: an em
        // of 2048 gives 32, and half the grid comes out as 1024.
        xppem = yppem = face->units_per_EM / 64;
        asc = face->ascender;
    }
    else
    {
        xppem = face->size->metrics.x_ppem;
        yppem = face->size->metrics.y_ppem;
        // The ascender is rounded down to a whole pixel, so that placing the glyph from it adds no
        // fraction of a pixel to y.
        asc = face->size->metrics.ascender & ~FT_Pos{63};
    }
    for (FTF_Shape& shape : shapes)
    {
        if (!scaleShape(shape, *record, xppem, yppem, asc))
        {
            return FT_Err_Invalid_Composite;
        }
    }

    // The advance is the second phantom point.
    FT_Fixed advance = 0;
    if (face->units_per_EM != 0 && FT_Get_Advance(face, load->glyphIndex, FT_LOAD_NO_SCALE, &advance) == 0)
    {
        // Font units become 26.6 pixels: 1024 units of a 2048 em at 16 ppem give 64 * 16 * 1024 /
        // 2048 = 512, or 8 pixels. When no advance can be had, load->advance keeps its earlier
        // value.
        load->advance = static_cast<FT_Pos>(64 * xppem * advance / face->units_per_EM);
    }

    if (!unscaled)
    {
        unsigned u = fittingByte(*record, static_cast<unsigned>(std::min<int64_t>(xppem, 0xFFFF)));
        unsigned v = fittingByte(*record, static_cast<unsigned>(std::min<int64_t>(yppem, 0xFFFF)));
        const uint64_t g = load->glyphIndex;
        if (record->flagCount != 0 && g >= record->firstFlagged && g <= record->lastFlagged)
        {
            // A flag byte replaces the size table's choice for one glyph at small sizes. Its low
            // six bits are the largest size it covers, and bit 7 (judged by yppem) wins over bit 6
            // (judged by xppem). With 0x94 the limit is 20: at 18 ppem the override applies, at 24
            // the table's bytes stand.
            const unsigned f = record->flags[g - record->firstFlagged];
            const int64_t t = f & 0x3f;
            if (f & 0x80)
            {
                if (yppem <= t)
                {
                    // x is left alone, and y of points tagged for it goes to pixel centres (5 is
                    // the enable bit plus rule 1).
                    u = 0;
                    v = 5;
                }
            }
            else if ((f & 0x40) && xppem <= t)
            {
                // The mirror case: 40 is the enable bit 32 plus rule 1 in bits 3 and 4, so tagged
                // x goes to pixel centres and y is left alone.
                u = 40;
                v = 0;
            }
        }
        for (FTF_Shape& shape : shapes)
        {
            const unsigned a = shape.anchorCount;
            // Without anchors there is nothing to fit by, so such shapes keep their exact scaled
            // positions.
            if (a == 0)
            {
                continue;
            }
            for (unsigned i = 0; i < a; ++i)
            {
                ftf_fit_point(shape.x[i], shape.y[i], shape.tags[i], true, u, v);
            }
            for (unsigned i = 0; i < shape.offsetCount; ++i)
            {
                const unsigned anchor = shape.anchorIndices[i];
                // An offset point is fitted as a distance and by its anchor's tag, so points on
                // the same anchor with equal distances stay aligned after rounding.
                ftf_fit_point(shape.x[a + i], shape.y[a + i], shape.tags[anchor], false, u, v);
            }
        }
    }

    // Offset points, in order or reversed, each on its anchor; bit 7 of a tag ends a contour.
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contourEnds;
    for (const FTF_Shape& shape : shapes)
    {
        const unsigned a = shape.anchorCount;
        const unsigned b = shape.offsetCount;
        // A zero offset scale would pull every point onto its anchor, so the shape is left out;
        // this lets a reference hide a shape by setting m6 to 0.
        if (shape.m[6] == 0 || b == 0)
        {
            continue;
        }
        // Tested before the points are added, so the largest index stored below is 32766 and fits
        // a short.
        if (points.size() + b > kMaxOutlinePoints)
        {
            return FT_Err_Invalid_Composite;
        }
        for (unsigned n = 0; n < b; ++n)
        {
            // Walking the points backwards turns the contour's winding round, which decides
            // whether an area is filled or cut out under the nonzero rule.
            const unsigned i = shape.reverse ? b - 1 - n : n;
            int64_t x = shape.x[a + i];
            int64_t y = shape.y[a + i];
            // With anchors, the stored value is still a distance and becomes a position here;
            // without them scaleShape has already produced the position.
            if (a > 0)
            {
                const unsigned anchor = shape.anchorIndices[i];
                if (!addChecked(x, shape.x[anchor], x) || !addChecked(y, shape.y[anchor], y))
                {
                    return FT_Err_Invalid_Composite;
                }
            }
            unsigned tag = shape.tags[a + i];
            // The last point closes its contour whatever its tag says, so a shape cannot run on
            // into the next one.
            if (n == b - 1)
            {
                tag |= 0x80;
            }
            points.push_back({static_cast<FT_Pos>(x), static_cast<FT_Pos>(y)});
            // FreeType reads bit 0 as on-curve and bit 1 as cubic, and gives the higher bits
            // meanings of its own, so the contour mark is stripped here and passed on through
            // contourEnds.
            tags.push_back(static_cast<char>(tag & 3));
            if (tag & 0x80)
            {
                contourEnds.push_back(static_cast<short>(points.size() - 1));
            }
        }
    }
    FT_Outline outline{};
    if (FT_Error error = FT_Outline_New(face->glyph->library, static_cast<FT_UInt>(points.size()),
                                        static_cast<FT_Int>(contourEnds.size()), &outline))
    {
        return error;
    }
    std::copy(points.begin(), points.end(), outline.points);
    std::copy(tags.begin(), tags.end(), outline.tags);
    std::copy(contourEnds.begin(), contourEnds.end(), outline.contours);
    // The struct copy hands over the point, tag and contour arrays. The receiver of load owns them
    // and releases them with FT_Outline_Done on the same library.
    load->outline = outline;
    return 0;
}
} // namespace kite
