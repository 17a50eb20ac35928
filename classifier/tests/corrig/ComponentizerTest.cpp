/*
 * Checks connected-component labelling on small hand-drawn rasters. Rows of digits are turned into
 * a one-band image, labelled for the value 1, and the label image is turned back into text, so
 * that input and result can be compared by eye. Each component's number and bounding box are
 * checked as well. A second test covers rasters without columns and the trace lines of a run.
 */
#include "classifier/corrig/Componentizer.h"
#include "classifier/tests/ClassifierTestSupport.h"
#include "classifier/tests/corrig/CorrigTestSupport.h"

using namespace classifier_test;
using Corrig::ByteImage;
using Corrig::Componentizer;
using Corrig::Window;

namespace {

// The width is taken from the first row and every row is read to that width, so all rows must be
// equally long.
ByteImage bitmap(const std::vector<std::string>& rows)
{
    const int w = rows.empty() ? 0 : int(rows[0].size());
    ByteImage image(w, int(rows.size()), 1);
    for (size_t y = 0; y < rows.size(); ++y)
        for (int x = 0; x < w; ++x)
            image.getBand(0)[y * w + x] = uint8_t(rows[y][x] - '0');
    return image;
}

// Rows end in '/'. One character per label keeps the text readable only for labels 0 to 9.
std::string labelRows(const Corrig::IntImage& labels)
{
    std::string text;
    for (int y = 0; y < labels.getHeight(); ++y) {
        for (int x = 0; x < labels.getWidth(); ++x)
            text += char('0' + labels.getBand(0)[y * labels.getWidth() + x]);
        text += '/';
    }
    return text;
}

// Boxes are listed in label order, and their depth is 0.
struct Case {
    std::vector<std::string> rows;
    std::string labels;
    std::vector<Window> boxes;
};

} // namespace

TEST(CorrigComponentizer, LabelTable)
{
    // Pixels touching at a corner belong together: "10" over "01" is one component with a 2 by 2
    // box, not two single pixels.
    const Case cases[] = {
        {{"000", "000"}, "000/000/", {}},
        {{"0000", "0010"}, "0000/0010/", {Window{2, 1, 0, 1, 1, 0}}},
        {{"10", "01"}, "10/01/", {Window{0, 0, 0, 2, 2, 0}}},
        {{"01", "10"}, "01/10/", {Window{0, 0, 0, 2, 2, 0}}},
        {{"101", "111"}, "101/111/", {Window{0, 0, 0, 3, 2, 0}}},
        {{"101", "010"}, "101/010/", {Window{0, 0, 0, 3, 2, 0}}},
        // A U shape, joined only at its bottom.
        {{"10001", "10001", "11111"}, "10001/10001/11111/", {Window{0, 0, 0, 5, 3, 0}}},
        // Another value is background; labels are compact in order of their representatives.
        {{"1201", "1001", "0000", "0110"}, "1002/1002/0000/0330/",
         {Window{0, 0, 0, 1, 2, 0}, Window{3, 0, 0, 1, 2, 0}, Window{1, 3, 0, 2, 1, 0}}},
        // Two groups of non-fresh labels joined late (the full-table walk).
        {{"1010101", "1010101", "1111111"}, "1010101/1010101/1111111/", {Window{0, 0, 0, 7, 3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows[0]);
        const ByteImage image = bitmap(c.rows);
        Componentizer labeller;
        const Corrig::IntImage* labels = labeller.labelComponents(&image, 1);
        EXPECT_EQ(labelRows(*labels), c.labels);
        ASSERT_EQ(labeller.getComponents().size(), c.boxes.size());
        for (size_t k = 0; k < c.boxes.size(); ++k) {
            // Labels start at 1 because 0 marks the background, so the component at index k
            // carries label k + 1.
            EXPECT_EQ(labeller.getComponents()[k].label, int(k) + 1);
            EXPECT_EQ(labeller.getComponents()[k].box, c.boxes[k]) << Corrig::windowText(labeller.getComponents()[k].box);
        }
    }
}

TEST(CorrigComponentizer, EmptyRastersAndTraces)
{
    const ByteImage none(0, 4, 1);
    Componentizer labeller;
    labeller.labelComponents(&none, 1);
    EXPECT_TRUE(labeller.getComponents().empty());

    CaptureHandler capture;
    // Kind 16 is not in the default mask and has to be added before the trace lines reach the
    // handler.
    Fenwar::Msg::GlobalScope scope(Fenwar::Msg::kDefaultMask | 16, &capture);
    const ByteImage image = bitmap({"1", "0"});
    labeller.labelComponents(&image, 1);
    EXPECT_EQ(capture.text(), "Entering Componentizer::analyze()\nRaster width: 1, height: 2\nScanning row 0\n"
                              "Scanning row 1\n");

    // A raster without columns is scanned row by row all the same.
    capture.pieces.clear();
    const ByteImage narrow(0, 2, 1);
    // The same labeller found one component in the run before, so an empty list here also shows
    // that each run replaces the earlier result.
    labeller.labelComponents(&narrow, 1);
    EXPECT_TRUE(labeller.getComponents().empty());
    EXPECT_EQ(capture.text(), "Entering Componentizer::analyze()\nRaster width: 0, height: 2\nScanning row 0\n"
                              "Scanning row 1\n");
}
