/*
 * Restores a solution in three stages: open the reader on the text, walk the object ids to the
 * solution, then build and restore it. The walk looks at an id before consuming it, so the
 * solution's own id is still unread when restore begins. Each stage has its own try block, which
 * ties a failure to the code and message of that stage.
 */
#include "plugins/preprocessor/ReadStoredSolution.h"

#include <exception>
#include <sstream>

#include "classifier/fenwar/DataStream.h"
#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Text.h"
#include "classifier/pelorn/PelornEngine.h"
#include "classifier/tamsk/Solution.h"
#include "zeltobjects/abi/zelt_plugin_abi.h"

int ReadStoredSolution(const std::string& text, std::unique_ptr<Tamsk::Solution>& solution, std::string& message)
{
    // `solution` changes only when a new one has been restored whole.
    std::istringstream input(text);
    // Declared after the stream it reads from, so it is destroyed first.
    Fenwar::DataStream reader;
    try {
        reader.open(input);
    } catch (const std::exception& e) {
        message = e.what();
        return ZELT_E_BAD_RECORD;
    }
    std::string id;
    try {
        for (;;) {
            id = reader.peekObjectId();
            if (Fenwar::endsWith(id, "Solution", true))
                break;
            // Consumes an enclosing object's id to reach what lies inside. The loop has no end
            // test of its own: a text without a solution leaves it through the reader's exception.
            reader.readObjectId();
        }
    } catch (const std::exception&) {
        message = "Solution String does not contain a valid Sorvik Pro solution object";
        return ZELT_E_NO_CLASSIFIER;
    }
    if (id != "PelornSolution") {
        message = "Found unknown Solution tag: " + id;
        return ZELT_E_NO_CLASSIFIER;
    }
    try {
        std::unique_ptr<Tamsk::Solution> restored = Pelorn::getPelornEngine().newSolution();
        restored->restore(reader);
        reader.close();
        // Reached only after restore and close both succeeded; before that, an exception discards
        // the half-built object.
        solution = std::move(restored);
        return 0;
    } catch (const std::exception& e) {
        message = e.what();
        return ZELT_E_BAD_RECORD;
    } catch (...) {
        message = "Solution String could not be restored";
        return ZELT_E_BAD_RECORD;
    }
}
