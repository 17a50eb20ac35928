/*
 * Fills and stores the result-file record on top of the common one. Reading works on a copy that
 * replaces the record only once every key is in, so a throw changes nothing. The bias list depends
 * on the result type and the class table, so the table has to be in place before the type is set.
 */
#include "classifier/tamsk/SRFInfo.h"

#include "classifier/fenwar/Exception.h"
#include "classifier/fenwar/Msg.h"
#include "classifier/fenwar/Text.h"
#include "platform/Numbers.h"

namespace Tamsk {
namespace {

Fenwar::Msg& resultTrace()
{
    static Fenwar::Msg stream;
    return stream;
}

} // namespace

SRFInfo::SRFInfo()
{
    reset("SRF");
    setType(DISCRETE);
}

SRFInfo::~SRFInfo() = default;

void SRFInfo::setDefaultsFromImage(const Corrig::ImageFile& image)
{
    SFInfo::setDefaultsFromImage("SRF", image);
    setType(DISCRETE);
}

void SRFInfo::setType(int32_t newType)
{
    type = newType;
    // Sized from the class table as it is now; a table set later does not change the length.
    biases.clear();
    if (type == REAL)
        biases.assign(size_t(classInfo.getNumClasses()), 0.0);
}

std::string SRFInfo::typeName(int32_t type)
{
    return type == DISCRETE ? "DISCRETE" : "REAL";
}

void SRFInfo::readInfo(const Corrig::ImageFile& file)
{
    SRFInfo read(*this);
    read.readCommonKeys(file);
    if (read.fileKind != "SRF") {
        // A file of another kind is no read error of the file; the record stays as it was.
        throw Fenwar::Exception() << "Attempt to read results file metadata from non results file";
    }
    std::string typeText;
    file.getInfo("SRFTYPE", typeText);
    read.setType(typeText == "DISCRETE" ? DISCRETE : REAL);
    std::string biasText;
    file.getInfo("BIAS", biasText);
    // Drops the zeros setType may have added, which would otherwise precede the parsed values.
    // With three classes the text 0.5,1 ends as 0.5, 1, 0 for REAL; a DISCRETE record is not
    // fitted to the class count.
    read.biases.clear();
    for (const std::string& piece : Fenwar::split(biasText, ","))
        read.biases.push_back(Fenwar::decimalPrefixValue(piece));
    if (read.type == REAL)
        read.biases.resize(size_t(read.classInfo.getNumClasses()), 0.0);
    *this = std::move(read);
}

void SRFInfo::writeInfo(Corrig::ImageFile& file) const
{
    SFInfo::writeInfo(file);
    file.setInfo("SRFTYPE", typeName(type));
    resultTrace().withKind() << "SRFInfo::writeInfo\n";
    for (size_t i = 0; i < biases.size(); ++i)
        resultTrace().withKind() << " w[" << i << "]=" << biases[i];
    resultTrace().withKind() << "\n";
    std::string text;
    for (size_t i = 0; i < biases.size(); ++i) {
        if (i)
            text += ",";
        // Keeps six significant digits: 0.12345678 is stored as 0.123457.
        text += platform::cFormat("%g", biases[i]);
    }
    file.setInfo("BIAS", text);
}

} // namespace Tamsk
