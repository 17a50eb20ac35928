#pragma once
// The numbering of annotation layers read from a local file into an image. A local image keeps
// the file's ids; only layers without an id (0) get one. An image of an image server gets a new
// id for every layer and region from the server's id source, with the links from result layers
// and regions to their inputs carried over to the new ids, and markup images that name a place
// on another server ("@...") forgotten. Region input links left positive are cleared in both
// cases.
#include <cstdint>
#include <functional>

namespace annotations {
class CAnnotations;
}

namespace annotationwindows {

// `nextId` gives the next free id each time it is called (below 0 on a server that numbers
// downwards); 0 means it failed, which leaves that object's id as it was.
void RenumberImportedAnnotations(annotations::CAnnotations& layers, bool serverImage,
                                 const std::function<int32_t()>& nextId);

} // namespace annotationwindows
