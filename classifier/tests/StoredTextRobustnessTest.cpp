// Damaged stored-solution texts: whatever the damage, restoring reads the text or refuses it
// with an IOException, never another exception, a crash or an allocation out of proportion to
// the text.
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/tamsk/ClassInfo.h"
#include "classifier/tamsk/Options.h"

using namespace Fenwar;
using classifier_test::AllocationWatch;
using classifier_test::kHeader;

namespace {

// A solution-like object holding an option set, a class table and a vector of doubles.
struct Holder : Serializable {
    Tamsk::Options options;
    Tamsk::ClassInfo classes;
    std::vector<double> bias{0.5, -1.25, 3e-7};
    // The parts have no names in the stream, so record and restore must handle them in the same
    // order: options, classes, then the vector.
    void record(DataStream& s) const override
    {
        s.beginObject("Holder");
        options.record(s);
        classes.record(s);
        s.writeDoubleVector(bias);
        s.endObject();
    }
    void restore(DataStream& s) override
    {
        s.beginRestore("Holder");
        options.restore(s);
        classes.restore(s);
        s.readDoubleVector(bias);
        s.endRestore();
    }
};

std::string storedText()
{
    Holder h;
    // Both a number and a text with blanks and markup characters are stored, so that the edits can
    // also hit escaped characters.
    h.options.set("padding", 16);
    h.options.set("grammar-file", "a b/c=d&e.vrx");
    h.classes.addClass("Tumour cells");
    std::ostringstream out;
    DataStream s;
    s.openOutput(out);
    h.record(s);
    return out.str();
}

// Returns a copy of the text with one to four random edits, each made on the result of the one
// before. An edit overwrites a byte, erases up to eight, inserts a telling fragment, cuts off the
// tail, or copies in up to twenty bytes from elsewhere in the text.
std::string mutate(const std::string& text, std::mt19937& rng)
{
    std::string t = text;
    const int edits = 1 + static_cast<int>(rng() % 4);
    static const std::string pieces[] = {"<", ">", "/", "\"", " ", "=", "&", "obj", "v", "sz=\"", "9999999999",
                                         "-1", "2147483647", "</obj>", "<obj id=\"Options\">", "\n", "&nbsp;"};
    // The emptiness test guards the modulo below: a cut at position 0 or a large erase can leave
    // nothing, and a remainder by zero is undefined.
    for (int e = 0; e < edits && !t.empty(); ++e) {
        const size_t at = rng() % t.size();
        switch (rng() % 5) {
        case 0:
            t[at] = static_cast<char>(rng() % 256);
            break;
        case 1:
            t.erase(at, 1 + rng() % 8);
            break;
        case 2:
            t.insert(at, pieces[rng() % std::size(pieces)]);
            break;
        case 3:
            t.resize(at);
            break;
        default:
            t.insert(at, t.substr(rng() % t.size(), 1 + rng() % 20));
            break;
        }
    }
    return t;
}

} // namespace

TEST(StoredTextRobustnessTest, DamagedTextsAreReadOrRefusedWithIOException)
{
    const std::string text = storedText();
    {
        // The undamaged text is restored first. If that failed, refusals in the loop would say
        // nothing about the damage.
        Holder back;
        std::istringstream in(text);
        DataStream s(in);
        back.restore(s);
        EXPECT_EQ(back.options.find("grammar-file", ""), "a b/c=d&e.vrx");
        EXPECT_EQ(back.classes.getLabel(2), "Tumour cells");
    }
    // A fixed seed, so that a failing text turns up again when the test is repeated.
    std::mt19937 rng(20261219);
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string damaged = mutate(text, rng);
        // A new object for each round, so that a half-finished restore cannot influence the next
        // one.
        Holder h;
        // Created after the damaged text and the holder, so that their own allocations are not
        // measured.
        AllocationWatch watch;
        try {
            std::istringstream in(damaged);
            DataStream s(in);
            h.restore(s);
        } catch (const IOException&) {
            ++refused;
        } catch (const std::exception& e) {
            // Another exception type is reported together with the text that caused it, and the
            // loop goes on to the next text.
            ADD_FAILURE() << "unexpected " << e.what() << " for " << damaged;
        }
        // The limit grows with the input: a text of 300 bytes allows a largest allocation below 64
        // * 300 + 4096 = 23296 bytes. A damaged count such as 9999999999 must therefore not be
        // turned into a reservation.
        ASSERT_LT(watch.largest(), 64 * damaged.size() + 4096) << damaged;
    }
    // Some edits leave a readable text, so not every round has to be refused. More than a quarter
    // must be, which shows that the damage really reaches the checks.
    EXPECT_GT(refused, 1000);
}
