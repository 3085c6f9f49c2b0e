// The save file's MS-NRBF codec for PlayerSave and WeaponData.
#include "frontend/save_file.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace game
{

using base::Error;
using base::Result;

namespace
{

// Record kinds, member type kinds and primitive kinds of the format, by their numbers on the wire.
enum RecordType : std::uint8_t
{
    rec_header = 0,
    rec_class_with_id = 1,
    rec_class_with_members_and_types = 5,
    rec_object_string = 6,
    rec_binary_array = 7,
    rec_member_reference = 9,
    rec_object_null = 10,
    rec_message_end = 11,
    rec_binary_library = 12,
    rec_null_multiple_256 = 13,
    rec_null_multiple = 14,
};

// The kind of a member decides what follows it in a class header: a primitive code, a class name
// with or without a library id, or nothing.
enum BinaryType : std::uint8_t
{
    bt_primitive = 0,
    bt_string = 1,
    bt_object = 2,
    bt_system_class = 3,
    bt_class = 4,
    bt_object_array = 5,
    bt_string_array = 6,
    bt_primitive_array = 7,
};

enum PrimitiveType : std::uint8_t
{
    // Stands for "no primitive" in the tables below; it never reaches the file, since class_header
    // writes the code of bt_primitive members alone.
    pt_none = 0,
    pt_boolean = 1,
    pt_int32 = 8,
};

// Ids the writer hands out. Weapon records count up from first_element_id and their name strings
// go on from there: two distinct weapons get 4 and 5, their names 6 and 7.
constexpr std::int32_t root_id = 1;
constexpr std::int32_t library_id = 2;
constexpr std::int32_t array_id = 3;
constexpr std::int32_t first_element_id = 4;
constexpr std::uint8_t array_single = 0;

// One row of a class layout. The writer's class_header and the reader's check_members both work
// from these rows, so a changed row changes what is written and what is accepted at once.
struct MemberDef
{
    std::string_view name;
    BinaryType type;
    PrimitiveType primitive = pt_none;
    std::string_view class_name = {};
};

constexpr std::string_view save_class = "PlayerSave";
constexpr std::string_view weapon_class = "WeaponData";
constexpr std::string_view weapon_array_class = "WeaponData[]";

// The order is the order of the values on the wire. write_player_save and Reader::values spell it
// out by hand, so a member added, moved or removed here has to change in both of them too, and
// files with the former layout are then refused by check_members.
constexpr std::array<MemberDef, 6> save_members{{
    {"skin", bt_primitive, pt_int32},
    {"torso", bt_primitive, pt_int32},
    {"heat", bt_primitive, pt_int32},
    {"face", bt_primitive, pt_int32},
    {"weapons", bt_class, pt_none, weapon_array_class},
    {"money", bt_primitive, pt_int32},
}};

// The same holds here: the values of a weapon are written and read by hand in this order, the name
// first and the laser byte last.
constexpr std::array<MemberDef, 4> weapon_members{{
    {"weapon_name", bt_string},
    {"accuracy", bt_primitive, pt_int32},
    {"speed", bt_primitive, pt_int32},
    {"laser", bt_primitive, pt_boolean},
}};

// ---------------------------------------------------------------------------------------------------------------
// Writing

class Writer
{
public:
    // Keeps a reference to the caller's vector and appends to it; the vector must outlive the
    // writer, and clearing it is the caller's job.
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void i32(std::int32_t v)
    {
        // Low byte first whatever the host's byte order, so 258 becomes 02 01 00 00. Going through
        // unsigned keeps the shifts well defined for negative values; -1 becomes four FF bytes.
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    // The length is the byte count in 7-bit groups, low group first.
    void string(std::string_view s)
    {
        // For 300 bytes the low group is 2C, written as AC because more follows, and then 02. The
        // loop runs at least once, so an empty string still gets its single zero length byte.
        auto n = static_cast<std::uint32_t>(s.size());
        do
        {
            std::uint8_t b = n & 0x7f;
            n >>= 7;
            u8(n ? std::uint8_t(b | 0x80) : b);
        } while (n);
        out_.insert(out_.end(), s.begin(), s.end());
    }
    // Writes the description of a class and the id of its first object, but no values: the caller
    // must append them right after, in the order of the members.
    template <std::size_t N>
    void class_header(std::int32_t id, std::string_view name, const std::array<MemberDef, N>& members)
    {
        u8(rec_class_with_members_and_types);
        i32(id);
        string(name);
        i32(std::int32_t(N));
        for (const MemberDef& m : members)
            string(m.name);
        for (const MemberDef& m : members)
            u8(m.type);
        // Extra type information comes as a block of its own after all the kinds, and a string
        // member adds nothing to it. For the save this gives four int32 codes, the array's class
        // name with its library id, and one more int32 code.
        for (const MemberDef& m : members)
        {
            if (m.type == bt_primitive)
                u8(m.primitive);
            else if (m.type == bt_class)
            {
                string(m.class_name);
                i32(library_id);
            }
        }
        // This one is the library of the class itself; the id inside the loop belongs to a
        // member's class.
        i32(library_id);
    }
    // A run of empty array elements, as one record.
    void nulls(std::int32_t& run)
    {
        // A run of zero writes nothing, so the caller can flush before each filled element without
        // asking first. 255 is the longest run that fits the one-byte form; 300 takes the long
        // form with a four-byte count.
        if (run == 1)
            u8(rec_object_null);
        else if (run > 1 && run < 256)
        {
            u8(rec_null_multiple_256);
            u8(std::uint8_t(run));
        }
        else if (run >= 256)
        {
            u8(rec_null_multiple);
            i32(run);
        }
        // The caller's counter starts over here, else the same empty elements would be written
        // again at the next flush.
        run = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
};

} // namespace

// For callers without a scratch vector of their own; the other overload lets one be kept from save
// to save.
void write_player_save(const PlayerSave& save, std::vector<std::uint8_t>& out)
{
    std::vector<std::int32_t> ids;
    write_player_save(save, out, ids);
}

void write_player_save(const PlayerSave& save, std::vector<std::uint8_t>& out, std::vector<std::int32_t>& ids)
{
    // Whatever both vectors held is replaced, so they can be reused between calls and spare the
    // allocations.
    out.clear();
    Writer w(out);
    // The header: the root object's id, a header id, then version 1.0. The reader insists on the
    // version and looks the root up at the end, but does nothing with the header id.
    w.u8(rec_header);
    w.i32(root_id);
    w.i32(-1);
    w.i32(1);
    w.i32(0);
    // Has to come before the first class, because the reader looks up a library id as soon as a
    // class names it.
    w.u8(rec_binary_library);
    w.i32(library_id);
    w.string(save_library_display_name);

    w.class_header(root_id, save_class, save_members);
    w.i32(save.skin);
    w.i32(save.torso);
    w.i32(save.heat);
    w.i32(save.face);
    // The array itself cannot stand here, since money is still to come; a reference holds its
    // place and the array record follows after the save's last value. No array is written as null,
    // while an empty one becomes a record of length 0, so the two stay apart after loading.
    if (save.weapons)
    {
        w.u8(rec_member_reference);
        w.i32(array_id);
    }
    else
        w.u8(rec_object_null);
    w.i32(save.money);

    if (save.weapons)
    {
        const auto& elements = *save.weapons;
        w.u8(rec_binary_array);
        w.i32(array_id);
        w.u8(array_single);
        w.i32(1);
        w.i32(std::int32_t(elements.size()));
        w.u8(bt_class);
        w.string(weapon_class);
        w.i32(library_id);

        // A record met again is the same object: it keeps the id of its first place and is written once.
        auto first_place = [&](std::size_t i) {
            // Compares pointers, not contents, so two records with equal values remain two
            // objects. The search needs no bound, as it stops at i itself at the latest. It starts
            // from the front for each element, which makes the whole pass quadratic in the array's
            // length.
            std::size_t j = 0;
            while (elements[j].get() != elements[i].get())
                ++j;
            return j;
        };
        // Parallel to the elements; an empty element keeps 0, which is never given out as an id.
        ids.assign(elements.size(), 0);
        std::int32_t next_id = first_element_id;
        std::int32_t run = 0;
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            if (!elements[i])
            {
                ++run;
                continue;
            }
            // The empty elements before this one must go out first, or the positions would shift.
            // With weapons A and B, the array A, empty, empty, A, B gives reference 4, a run of 2,
            // reference 4, reference 5.
            w.nulls(run);
            std::size_t j = first_place(i);
            ids[i] = j == i ? next_id++ : ids[j];
            w.u8(rec_member_reference);
            w.i32(ids[i]);
        }
        // Empty elements at the end have no filled one after them to flush them.
        w.nulls(run);

        // Id of the weapon that carried the full class header; 0 means none has yet. Later weapons
        // name this id in place of repeating the layout.
        std::int32_t metadata_id = 0;
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            // A repeated record was already written at its first place; a second copy would use
            // its id twice, which the reader refuses.
            if (!elements[i] || first_place(i) != i)
                continue;
            const WeaponData& d = *elements[i];
            if (metadata_id == 0)
            {
                metadata_id = ids[i];
                w.class_header(ids[i], weapon_class, weapon_members);
            }
            else
            {
                w.u8(rec_class_with_id);
                w.i32(ids[i]);
                w.i32(metadata_id);
            }
            // The references above have already taken all the weapon ids, so the names number on
            // after them. Equal names are written once per weapon, each as its own object. A
            // missing name becomes null and thus differs from an empty one, which is a string of
            // length 0.
            if (d.weapon_name)
            {
                w.u8(rec_object_string);
                w.i32(next_id++);
                w.string(*d.weapon_name);
            }
            else
                w.u8(rec_object_null);
            w.i32(d.accuracy);
            w.i32(d.speed);
            w.u8(d.laser ? 1 : 0);
        }
    }
    // The reader takes nothing after this byte and treats a stream without it as cut short.
    w.u8(rec_message_end);
}

// -------------------------------------------------------------------------------------------------------------------
// Reading

namespace
{

// Tells which of the reader's vectors an object's index belongs to.
enum class Kind : std::uint8_t
{
    save,
    weapon,
    array,
    string,
};

const char* kind_name(Kind k)
{
    switch (k)
    {
    case Kind::save: return "a PlayerSave";
    case Kind::weapon: return "a WeaponData";
    case Kind::array: return "a WeaponData array";
    case Kind::string: return "a string";
    }
    // Reached just for a value outside the enumeration; the switch covers the named ones.
    return "?";
}

/// A member value that names another object, or none.
struct Link
{
    // Null by default, so growing a vector of links adds empty elements. The id means something
    // only when null is false.
    bool null = true;
    std::int32_t id = 0;
};

// The save as read, before its reference is followed: the array usually comes later in the stream,
// so its id is kept until resolve().
struct SaveRecord
{
    std::int32_t id = 0;
    std::int32_t skin = 0, torso = 0, heat = 0, face = 0, money = 0;
    Link weapons;
};

struct WeaponRecord
{
    std::int32_t id = 0;
    Link name;
    std::int32_t accuracy = 0, speed = 0;
    bool laser = false;
};

struct ArrayRecord
{
    std::int32_t id = 0;
    // One link per array position; a run of empty elements is already spread out into single ones
    // here.
    std::vector<Link> elements;
};

// Well-formed UTF-8 is kept as it is; each byte that does not start a well-formed sequence becomes U+FFFD, as the
// formatter's own decoder reads it.
std::string clean_utf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size())
    {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one,
        // such as a stray continuation byte.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
        if (ok && n > 1)
        {
            // The mask strips the length bits of the lead byte: 1F for two bytes, 0F for three, 07
            // for four. C3 A9 gives 3 shifted by six plus 29 hex, which is E9.
            std::uint32_t cp = b & (0xff >> (n + 1));
            for (std::size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
            // The smallest code point that needs each length. C0 80 decodes to 0, below 80 hex,
            // and is refused as overlong; surrogates and values past 10FFFF are refused as well.
            static constexpr std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[n] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
        }
        if (ok)
        {
            out.append(s.substr(i, n));
            i += n;
        }
        else
        {
            // Steps over one byte, not the whole broken sequence, so the bytes after it get their
            // own chance: E2 82 41 becomes two replacement characters and an "A". As one bad byte
            // turns into three, the result can be longer than the cap on the string read.
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

class Reader
{
public:
    // Holds a view, so the bytes must stay alive until run() returns. Position and tables are
    // members that nothing resets, which makes a reader good for one run.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Result<PlayerSave> run()
    {
        // Two passes, because a reference may name an object further on: parse() collects the
        // records into tables, resolve() then follows the ids. Each false from parse() has gone
        // through fail(), so error_ is set when it is read here.
        if (!parse())
            return *error_;
        return resolve();
    }

private:
    // --- bytes ---
    bool fail(std::string message)
    {
        // The first message is kept. The place it names is the start of the record being read, not
        // the exact byte, and 0 while the header is read.
        if (!error_)
            error_ = Error{{}, "byte " + std::to_string(record_start_), std::move(message)};
        return false;
    }
    bool need(std::size_t n, const char* what)
    {
        // pos_ never passes the end, so this subtraction cannot wrap, whereas adding n to pos_
        // might for a large n.
        if (bytes_.size() - pos_ >= n)
            return true;
        return fail(std::string("the file ends inside ") + what);
    }
    bool u8(std::uint8_t& v, const char* what)
    {
        if (!need(1, what))
            return false;
        v = bytes_[pos_++];
        return true;
    }
    bool i32(std::int32_t& v, const char* what)
    {
        if (!need(4, what))
            return false;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= std::uint32_t(bytes_[pos_ + std::size_t(i)]) << (8 * i);
        pos_ += 4;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool string(std::string& s, const char* what, std::size_t cap = save_max_string_bytes)
    {
        std::uint32_t n = 0;
        for (int shift = 0;; shift += 7)
        {
            // Five groups of seven bits are the most a 32-bit length can take, so a sixth byte is
            // never read.
            if (shift == 35)
                return fail(std::string("the length of ") + what + " takes more than five bytes");
            std::uint8_t b = 0;
            if (!u8(b, what))
                return false;
            // The fifth group starts at bit 28 and has room for four bits; 70 hex picks the three
            // that would be shifted out and lost.
            if (shift == 28 && (b & 0x70))
                return fail(std::string("the length of ") + what + " is beyond 32 bits");
            n |= std::uint32_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        // Checked before anything is copied, so a made-up length costs no memory.
        if (n > 0x7fffffffu || n > cap)
            return fail(std::string("the length ") + std::to_string(n) + " of " + what + " is out of range");
        if (!need(n, what))
            return false;
        s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }

    // --- objects ---
    bool add_object(std::int32_t id, Kind kind, std::size_t index)
    {
        // The index is the place the record will take in the vector of its kind. Callers pass the
        // size and push afterwards, so nothing else of that kind may be pushed in between. If
        // reading fails before the push, parse() ends and the index is never used.
        if (id <= 0)
            return fail("object id " + std::to_string(id) + " is not positive");
        if (objects_.size() >= save_max_records)
            return fail("more than " + std::to_string(save_max_records) + " objects");
        // Ids are shared by all kinds: a string cannot reuse the id of a weapon.
        if (!objects_.emplace(id, std::pair{kind, index}).second)
            return fail("object id " + std::to_string(id) + " is used twice");
        return true;
    }

    bool parse()
    {
        std::uint8_t type = 0;
        std::int32_t header_id = 0, major = 0, minor = 0;
        if (!u8(type, "the header"))
            return false;
        if (type != rec_header)
            return fail("the stream does not start with a serialization header (record type " +
                        std::to_string(type) + ")");
        if (!i32(root_, "the header") || !i32(header_id, "the header") || !i32(major, "the header") ||
            !i32(minor, "the header"))
            return false;
        if (major != 1 || minor != 0)
            return fail("format version " + std::to_string(major) + "." + std::to_string(minor) + ", not 1.0");
        for (;;)
        {
            // Remembered for fail(), whose messages point at the record rather than at the field
            // inside it.
            record_start_ = pos_;
            if (!u8(type, "a record"))
                return false;
            bool ok = false;
            switch (type)
            {
            case rec_binary_library: ok = library(); break;
            case rec_class_with_members_and_types: ok = class_with_members_and_types(); break;
            case rec_class_with_id: ok = class_with_id(); break;
            case rec_binary_array: ok = binary_array(); break;
            // The one way to finish well: the end record must be there and must be the last byte.
            case rec_message_end:
                if (pos_ != bytes_.size())
                    return fail(std::to_string(bytes_.size() - pos_) + " bytes follow the end of the message");
                return true;
            default: return fail("record type " + std::to_string(type) + " has no place in a save");
            }
            if (!ok)
                return false;
        }
    }

    bool library()
    {
        std::int32_t id = 0;
        std::string name;
        if (!i32(id, "a library record") || !string(name, "a library name"))
            return false;
        if (id <= 0)
            return fail("library id " + std::to_string(id) + " is not positive");
        // Stores whether the name is ours and accepts others for now; a foreign library is refused
        // only when a class refers to it.
        if (!libraries_.emplace(id, name == save_library_display_name).second)
            return fail("library id " + std::to_string(id) + " is used twice");
        return true;
    }

    // The library must be ours, else the class is somebody else's type of the same name.
    bool check_library(std::int32_t id, std::string_view class_name)
    {
        // Looks at the libraries read so far, so a library record has to precede the classes that
        // use it.
        auto it = libraries_.find(id);
        if (it == libraries_.end())
            return fail("class " + std::string(class_name) + " names library id " + std::to_string(id) +
                        ", which no library record defines");
        if (!it->second)
            return fail("class " + std::string(class_name) + " belongs to another library");
        return true;
    }

    // Compares a class from the file with the layout the code knows, member by member and in
    // order, so values() can read the fields blindly. The vectors run parallel, one entry per
    // member; the count is compared first, which keeps the indexes in range.
    template <std::size_t N>
    bool check_members(const std::string& class_name, const std::vector<std::string>& names,
                       const std::vector<std::uint8_t>& types, const std::vector<std::uint8_t>& primitives,
                       const std::vector<std::string>& class_names, const std::vector<std::int32_t>& class_libraries,
                       const std::array<MemberDef, N>& schema)
    {
        if (names.size() != N)
            return fail("class " + class_name + " has " + std::to_string(names.size()) + " members, not " +
                        std::to_string(N));
        for (std::size_t i = 0; i < N; ++i)
        {
            const MemberDef& m = schema[i];
            bool same = names[i] == m.name && types[i] == m.type &&
                        (m.type != bt_primitive || primitives[i] == m.primitive) &&
                        (m.type != bt_class || class_names[i] == m.class_name);
            if (!same)
                return fail("member " + std::to_string(i) + " of class " + class_name + " is not \"" +
                            std::string(m.name) + "\" of the expected type");
            if (m.type == bt_class && !check_library(class_libraries[i], m.class_name))
                return false;
        }
        return true;
    }

    bool class_with_members_and_types()
    {
        std::int32_t id = 0, count = 0, library = 0;
        std::string name;
        if (!i32(id, "a class record") || !string(name, "a class name") || !i32(count, "a class record"))
            return false;
        // Before the vectors are made: a negative count would turn into a huge size.
        if (count < 0 || count > 64)
            return fail("class " + name + " has " + std::to_string(count) + " members");
        auto n = std::size_t(count);
        std::vector<std::string> names(n);
        std::vector<std::uint8_t> types(n), primitives(n, 0);
        std::vector<std::string> class_names(n);
        std::vector<std::int32_t> class_libraries(n, 0);
        for (auto& s : names)
            if (!string(s, "a member name"))
                return false;
        for (auto& t : types)
            if (!u8(t, "the member types"))
                return false;
        // Kinds that no save uses are still read with their extra bytes, which keeps the library
        // id after them in its right place; the refusal then comes from the checks below.
        for (std::size_t i = 0; i < n; ++i)
        {
            switch (types[i])
            {
            case bt_primitive:
            case bt_primitive_array:
                if (!u8(primitives[i], "the member types"))
                    return false;
                break;
            case bt_system_class:
                if (!string(class_names[i], "a member's class name"))
                    return false;
                break;
            case bt_class:
                if (!string(class_names[i], "a member's class name") ||
                    !i32(class_libraries[i], "the member types"))
                    return false;
                break;
            case bt_string:
            case bt_object:
            case bt_object_array:
            case bt_string_array: break;
            default: return fail("member type kind " + std::to_string(types[i]) + " is unknown");
            }
        }
        if (!i32(library, "a class record"))
            return false;
        if (!check_library(library, name))
            return false;
        Kind kind{};
        if (name == save_class)
        {
            if (!check_members(name, names, types, primitives, class_names, class_libraries, save_members))
                return false;
            kind = Kind::save;
        }
        else if (name == weapon_class)
        {
            if (!check_members(name, names, types, primitives, class_names, class_libraries, weapon_members))
                return false;
            kind = Kind::weapon;
        }
        else
            return fail("class \"" + name + "\" is not part of a save");
        // Noted before the values are read, so that later class_with_id records can borrow the
        // layout. A repeated id is caught by add_object inside values().
        classes_[id] = kind;
        return values(id, kind);
    }

    bool class_with_id()
    {
        std::int32_t id = 0, metadata = 0;
        if (!i32(id, "a class record") || !i32(metadata, "a class record"))
            return false;
        // Takes the layout from an earlier object: the second weapon of a written save has id 5
        // and names 4, whose header was checked in full. The earlier object must come first in the
        // stream.
        auto it = classes_.find(metadata);
        if (it == classes_.end())
            return fail("object " + std::to_string(id) + " takes its class from object " + std::to_string(metadata) +
                        ", which no class record defines");
        return values(id, it->second);
    }

    // A member that holds an object: a reference, null, or (for strings) the string itself.
    bool link(Link& out, bool string_allowed, const char* what)
    {
        std::uint8_t type = 0;
        if (!u8(type, what))
            return false;
        if (type == rec_object_null)
        {
            out = {};
            return true;
        }
        if (type == rec_member_reference)
        {
            // Whether the id exists and has the right kind is left to resolve(), since its object
            // may not have been read yet.
            out.null = false;
            return i32(out.id, what);
        }
        if (type == rec_object_string && string_allowed)
        {
            std::int32_t id = 0;
            std::string s;
            if (!i32(id, what) || !string(s, what))
                return false;
            // A string inside a member is an object like the rest and is registered, so another
            // weapon's name may refer to it by id.
            if (!add_object(id, Kind::string, strings_.size()))
                return false;
            strings_.push_back(clean_utf8(s));
            out.null = false;
            out.id = id;
            return true;
        }
        return fail(std::string("record type ") + std::to_string(type) + " cannot be " + what);
    }

    bool values(std::int32_t id, Kind kind)
    {
        if (kind == Kind::save)
        {
            SaveRecord r;
            r.id = id;
            if (!add_object(id, Kind::save, saves_.size()))
                return false;
            // The chain reads from left to right and stops at the first failure; its order is that
            // of save_members, with the weapons link ahead of money.
            if (!i32(r.skin, "skin") || !i32(r.torso, "torso") || !i32(r.heat, "heat") || !i32(r.face, "face") ||
                !link(r.weapons, false, "the weapons member") || !i32(r.money, "money"))
                return false;
            saves_.push_back(r);
            return true;
        }
        WeaponRecord r;
        r.id = id;
        if (!add_object(id, Kind::weapon, weapons_.size()))
            return false;
        std::uint8_t laser = 0;
        if (!link(r.name, true, "a weapon name") || !i32(r.accuracy, "accuracy") || !i32(r.speed, "speed") ||
            !u8(laser, "laser"))
            return false;
        // The writer puts 0 or 1; here whatever is not 0 counts as true.
        r.laser = laser != 0;
        weapons_.push_back(r);
        return true;
    }

    bool binary_array()
    {
        std::int32_t id = 0, rank = 0, length = 0, library = 0;
        std::uint8_t shape = 0, element_type = 0;
        std::string element_class;
        if (!i32(id, "an array record") || !u8(shape, "an array record") || !i32(rank, "an array record"))
            return false;
        if (shape != array_single || rank != 1)
            return fail("array " + std::to_string(id) + " is not a single-dimension array");
        if (!i32(length, "an array record"))
            return false;
        // Comes before the reserve below, so the length in the file cannot ask for more room than
        // save_max_weapons elements.
        if (length < 0 || std::size_t(length) > save_max_weapons)
            return fail("array length " + std::to_string(length) + " is out of range");
        if (!u8(element_type, "an array record"))
            return false;
        if (element_type != bt_class)
            return fail("array " + std::to_string(id) + " does not hold WeaponData records");
        if (!string(element_class, "an array's class name") || !i32(library, "an array record"))
            return false;
        if (element_class != weapon_class)
            return fail("array " + std::to_string(id) + " holds \"" + element_class + "\", not WeaponData");
        if (!check_library(library, element_class))
            return false;
        if (!add_object(id, Kind::array, arrays_.size()))
            return false;
        ArrayRecord a;
        a.id = id;
        a.elements.reserve(std::size_t(length));
        // Counts filled places, not records, because one record can stand for many empty elements.
        while (a.elements.size() < std::size_t(length))
        {
            std::size_t left = std::size_t(length) - a.elements.size();
            std::uint8_t type = 0;
            if (!u8(type, "an array element"))
                return false;
            std::int32_t run = 0;
            if (type == rec_member_reference)
            {
                Link l;
                l.null = false;
                if (!i32(l.id, "an array element"))
                    return false;
                a.elements.push_back(l);
                continue;
            }
            if (type == rec_object_null)
                run = 1;
            else if (type == rec_null_multiple_256)
            {
                std::uint8_t n = 0;
                if (!u8(n, "a run of empty elements"))
                    return false;
                run = n;
            }
            else if (type == rec_null_multiple)
            {
                if (!i32(run, "a run of empty elements"))
                    return false;
            }
            else
                return fail("record type " + std::to_string(type) + " cannot be an element of the weapon array");
            // With length 5 and two places filled, 3 are left and a run of 4 is refused. A run of
            // 0 is refused too, as it would fill nothing, and a negative one would become a huge
            // size in the cast.
            if (run < 1 || std::size_t(run) > left)
                return fail("a run of " + std::to_string(run) + " empty elements does not fit the " +
                            std::to_string(left) + " places left in the array");
            a.elements.resize(a.elements.size() + std::size_t(run));
        }
        arrays_.push_back(std::move(a));
        return true;
    }

    // --- links between objects ---
    Result<PlayerSave> resolve_fail(std::int32_t id, std::string message)
    {
        // By now the trouble lies between objects, so the error names an object id in place of a
        // byte.
        return Error{{}, "object " + std::to_string(id), std::move(message)};
    }

    Result<PlayerSave> resolve()
    {
        // Starts at the id the header gave. Objects that cannot be reached from there are read and
        // checked, but do not show up in the result.
        auto root = objects_.find(root_);
        if (root == objects_.end())
            return resolve_fail(root_, "the root object is missing");
        if (root->second.first != Kind::save)
            return resolve_fail(root_, "the root object is " + std::string(kind_name(root->second.first)) +
                                           ", not a PlayerSave");
        const SaveRecord& s = saves_[root->second.second];
        PlayerSave out;
        out.skin = s.skin;
        out.torso = s.torso;
        out.heat = s.heat;
        out.face = s.face;
        out.money = s.money;
        // No array in the file leaves the weapons unset, unlike an array of length 0, which gives
        // an empty one.
        if (s.weapons.null)
            return out;

        auto target = objects_.find(s.weapons.id);
        if (target == objects_.end())
            return resolve_fail(s.id, "the weapons member refers to object " + std::to_string(s.weapons.id) +
                                          ", which the file does not hold");
        if (target->second.first == Kind::save)
            return resolve_fail(s.id, "the weapons member refers back to a PlayerSave (a cycle)");
        if (target->second.first != Kind::array)
            return resolve_fail(s.id, "the weapons member refers to " +
                                          std::string(kind_name(target->second.first)));
        const ArrayRecord& a = arrays_[target->second.second];
        std::vector<std::shared_ptr<WeaponData>> elements;
        elements.reserve(a.elements.size());
        // The records built so far by their id in the file. Two elements with the same id get the
        // same shared record, which restores what the writer did with a record met again.
        std::map<std::int32_t, std::shared_ptr<WeaponData>> made;
        for (const Link& l : a.elements)
        {
            if (l.null)
            {
                elements.emplace_back();
                continue;
            }
            auto e = objects_.find(l.id);
            if (e == objects_.end())
                return resolve_fail(a.id, "an element refers to object " + std::to_string(l.id) +
                                              ", which the file does not hold");
            if (e->second.first == Kind::save || e->second.first == Kind::array)
                return resolve_fail(a.id, "an element refers back to " +
                                              std::string(kind_name(e->second.first)) + " (a cycle)");
            if (e->second.first != Kind::weapon)
                return resolve_fail(a.id, "an element refers to " + std::string(kind_name(e->second.first)));
            // The lookup adds a null pointer for a new id, which is the sign to build the record;
            // elements that repeat the id find it filled.
            auto& record = made[l.id];
            if (!record)
            {
                const WeaponRecord& w = weapons_[e->second.second];
                record = std::make_shared<WeaponData>();
                record->accuracy = w.accuracy;
                record->speed = w.speed;
                record->laser = w.laser;
                if (!w.name.null)
                {
                    // The string may have been read inside another weapon, before or after this
                    // one, so it is looked up among all objects.
                    auto n = objects_.find(w.name.id);
                    if (n == objects_.end())
                        return resolve_fail(w.id, "the weapon name refers to object " + std::to_string(w.name.id) +
                                                      ", which the file does not hold");
                    if (n->second.first != Kind::string)
                        return resolve_fail(w.id, "the weapon name refers to " +
                                                      std::string(kind_name(n->second.first)));
                    record->weapon_name = strings_[n->second.second];
                }
            }
            elements.push_back(record);
        }
        // Handed over when all links are resolved; an error above drops the partly built array
        // with its records.
        out.weapons = std::move(elements);
        return out;
    }

    std::span<const std::uint8_t> bytes_;
    // At most the size of bytes_; need() is asked before each advance.
    std::size_t pos_ = 0;
    std::size_t record_start_ = 0;
    std::optional<Error> error_;
    std::int32_t root_ = 0;
    // Library id to whether its name is the one we write.
    std::map<std::int32_t, bool> libraries_;
    // Id of the object whose record carried a class header, to the kind of that class.
    std::map<std::int32_t, Kind> classes_;
    // Object id to its kind and its index in the vector of that kind below.
    std::map<std::int32_t, std::pair<Kind, std::size_t>> objects_;
    std::vector<SaveRecord> saves_;
    std::vector<WeaponRecord> weapons_;
    std::vector<ArrayRecord> arrays_;
    // Already cleaned to well-formed UTF-8.
    std::vector<std::string> strings_;
};

} // namespace

Result<PlayerSave> read_player_save(std::span<const std::uint8_t> bytes)
{
    // The result copies what it needs, so the bytes may go once this returns.
    return Reader(bytes).run();
}

} // namespace game
