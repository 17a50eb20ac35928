#include "classifier/pelorn/PelornStage.h"

#include <utility>

#include "classifier/fenwar/Exception.h"

namespace Pelorn {

Fenwar::Msg& PelornStage::msg()
{
    static Fenwar::Msg stream(0xFFFF);
    return stream;
}

PelornStage::PelornStage(const std::string& name, PelornSolution* solution, int32_t stageIndex, int32_t bandCount)
    : name(name), solution(solution), stageIndex(stageIndex), featureGenerator(bandCount, solution)
{
}

PelornStage::~PelornStage()
{
    clear();
}

void PelornStage::clear()
{
    msg().withKind() << "PelornStage::clear()\n";
    classifier.reset();
    activeFeatures = nullptr;
    featureCosts.clear();
    clearFeatureImages();
    freeSavedFeatureImages();
}

void PelornStage::clearFeatureImages()
{
    msg().withKind() << "PelornStage::clearFeatureImages()\n";
    for (auto& [tile, images] : featureImages) {
        for (Corrig::Image<float>* image : images)
            delete image;
        images.clear();
    }
    featureImages.clear();
}

void PelornStage::freeSavedFeatureImages()
{
    for (auto& [tile, image] : savedFeatureImages)
        delete image;
    savedFeatureImages.clear();
}

void PelornStage::addFeatures(uint32_t count, const std::string& production)
{
    featureGenerator.addFeatures(count, production);
}

void PelornStage::record(Fenwar::DataStream& stream) const
{
    // The stored form always carries a classifier and a name token; without them restore
    // could not read the text back.
    if (!classifier)
        throw Fenwar::UnexpectedException() << "PelornStage::record() invoked on stage " << stageIndex
                                            << " without a classifier";
    if (name.empty())
        throw Fenwar::UnexpectedException() << "PelornStage::record() invoked on stage " << stageIndex
                                            << " without a name";
    stream.beginObject("PelornStage");
    stream << static_cast<uint32_t>(stageIndex);
    stream.writeText(name);
    featureGenerator.record(stream);
    static_cast<const Fenwar::Serializable&>(*classifier).record(stream);
    stream.endObject();
}

void PelornStage::restore(Fenwar::DataStream& stream)
{
    msg().withKind() << "PelornSolution::restore()\n";
    // Everything is read aside first: a stored stage that does not read leaves this stage as
    // it was, and only a complete one replaces it.
    uint32_t index = static_cast<uint32_t>(stageIndex);
    FeatureGenerator generator(0, solution);
    auto map = std::make_unique<Pntq::MahalanobisMap>();
    stream.beginRestore("PelornStage");
    stream >> index;
    std::string storedName = stream.readRequiredText("PelornStage");
    generator.restore(stream);
    static_cast<Fenwar::Serializable&>(*map).restore(stream);
    stream.endRestore();

    clear();
    stageIndex = static_cast<int32_t>(index);
    name = std::move(storedName);
    featureGenerator.swap(generator);
    classifier = std::move(map);
    activeFeatures = &featureGenerator.getFeatures();
    featureCosts.assign(activeFeatures->size(), 0.0);
}

} // namespace Pelorn
