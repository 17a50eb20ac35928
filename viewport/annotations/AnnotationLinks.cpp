/*
 * Keeps the links as an ordered list of counted pointers and serves late-bound callers, XML and
 * the incremental save from it. Entries may be null after an Item put, so the loops here test each
 * pointer before using it. Reading XML empties the list and refills it through AddNew, which
 * numbers a link before its element is read. Changes to the list raise dirty_, and Dirty() also
 * asks the links themselves. For the save, MakeInfo records the list by position, MatchesInfo
 * compares against that record, and ApplySavedXML gives links with negative ids the ids from the
 * server's reply.
 */
#include "viewport/annotations/AnnotationLinks.h"

#include <algorithm>
#include <string_view>

#include "base/cXmlDomNode.h"
#include "platform/Numbers.h"
#include "viewport/annotations/AnnotationXml.h"
#include "viewport/annotations/Annotations.h"

namespace annotations {

const com::DispatchTable& CAnnotationLinks::dispatchTable() const
{
    // Built once, on the first call, and shared by all instances; the get and put of a property
    // use the same DISPID.
    static const com::DispatchTable table("IAnnotationLinks", {
        com::propGet<&CAnnotationLinks::Count>(3, "Count"),
        com::propGet<&CAnnotationLinks::Item>(5, "Item"),
        com::propPut<&CAnnotationLinks::setItem>(5, "Item"),
        com::propGet<&CAnnotationLinks::XML>(6, "XML"),
        com::propPut<&CAnnotationLinks::setXML>(6, "XML"),
        com::method<&CAnnotationLinks::Remove>(7, "Remove"),
        com::method<&CAnnotationLinks::AddNew>(8, "AddNew"),
        com::propGet<&CAnnotationLinks::Dirty>(9, "Dirty"),
        com::propPut<&CAnnotationLinks::setDirty>(9, "Dirty"),
        com::method<&CAnnotationLinks::FindAndRemove>(10, "FindAndRemove"),
        com::propGet<&CAnnotationLinks::AnnotationsObj>(11, "AnnotationsObj"),
        com::propPut<&CAnnotationLinks::setAnnotationsObj>(11, "AnnotationsObj"),
        com::method<&CAnnotationLinks::RemoveAll>(12, "RemoveAll"),
    });
    return table;
}

com::Result<com::Ptr<CAnnotationLink>> CAnnotationLinks::Item(int32_t index) const
{
    // An empty entry inside the range answers S_FALSE just like an index outside it, so S_OK
    // guarantees a usable link.
    if (index < 1 || index > Count() || !links_[static_cast<size_t>(index - 1)])
        return {com::S_FALSE, nullptr};
    return {com::S_OK, links_[static_cast<size_t>(index - 1)]};
}

// A null link is accepted and leaves an empty entry: Count and the positions of the other links
// stay the same.
com::HResult CAnnotationLinks::setItem(int32_t index, CAnnotationLink* link)
{
    if (index < 1 || index > Count())
        return com::S_FALSE;
    links_[static_cast<size_t>(index - 1)] = com::Ptr<CAnnotationLink>(link);
    dirty_ = 1;
    return com::S_OK;
}

// An index out of range removes nothing, yet still marks the list changed and answers S_OK.
com::HResult CAnnotationLinks::Remove(int32_t index)
{
    if (index >= 1 && index <= Count())
        links_.erase(links_.begin() + (index - 1));
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotationLinks::RemoveAll()
{
    // Removing entry 1 shifts the rest down until none is left. On a list that is already empty
    // Remove never runs, so dirty_ keeps its value.
    while (Count() > 0)
        Remove(1);
    return com::S_OK;
}

// The key is compared with LinkId, not ID, and only the first match goes. Without a match the flag
// stays as it was and the answer is still S_OK.
com::HResult CAnnotationLinks::FindAndRemove(int32_t key)
{
    const auto it = std::find_if(links_.begin(), links_.end(),
                                 [key](const com::Ptr<CAnnotationLink>& l) { return l && l->LinkId() == key; });
    if (it != links_.end()) {
        links_.erase(it);
        dirty_ = 1;
    }
    return com::S_OK;
}

// Gives the largest LinkId plus one: links 3 and 7 yield 8, an empty list yields 1. Negative
// numbers do not count because the search starts at 0. At INT32_MAX that value itself is returned,
// since adding one would overflow.
int32_t CAnnotationLinks::NextLinkId() const
{
    int32_t largest = 0;
    for (const com::Ptr<CAnnotationLink>& l : links_)
        if (l)
            largest = std::max(largest, l->LinkId());
    return largest == INT32_MAX ? largest : largest + 1;
}

com::Result<com::Ptr<CAnnotationLink>> CAnnotationLinks::AddNew()
{
    auto link = com::make<CAnnotationLink>();
    links_.push_back(link);
    // The new link is already in the list here, but its LinkId of 0 cannot raise the maximum.
    link->setLinkId(NextLinkId());
    // Without a root there is no id counter; the link keeps id 0 until one is given.
    if (root_)
        link->setID(root_->GetNextAnnotationLinkId());
    dirty_ = 1;
    return {com::S_OK, link};
}

int32_t CAnnotationLinks::Dirty() const
{
    if (dirty_ != 0)
        return dirty_;
    // The list's own flag is 0 here, but a link edited directly still makes the whole list count
    // as changed.
    for (const com::Ptr<CAnnotationLink>& l : links_)
        if (l && l->Dirty() != 0)
            return 1;
    return 0;
}

// Zero is passed down to the links, otherwise Dirty() would go on reporting them; any other value
// marks only the list.
com::HResult CAnnotationLinks::setDirty(int32_t value)
{
    dirty_ = value;
    if (value == 0)
        for (const com::Ptr<CAnnotationLink>& l : links_)
            if (l)
                l->setDirty(0);
    return com::S_OK;
}

com::Ptr<CAnnotations> CAnnotationLinks::AnnotationsObj() const
{
    return com::Ptr<CAnnotations>(root_);
}

com::HResult CAnnotationLinks::setAnnotationsObj(CAnnotations* root)
{
    root_ = root;
    return com::S_OK;
}

void CAnnotationLinks::writeXml(std::string& out) const
{
    // A list holding only empty entries is not empty, so it still writes the element, without
    // children.
    if (links_.empty())
        return;
    out += "<AnnotationLinks>\n";
    for (const com::Ptr<CAnnotationLink>& l : links_)
        if (l)
            l->writeXml(out);
    out += "</AnnotationLinks>\n";
}

QString CAnnotationLinks::XML() const
{
    std::string out;
    writeXml(out);
    return QString::fromStdString(out);
}

com::HResult CAnnotationLinks::readXml(const pugi::xml_node& scope)
{
    // The old links go before the element is checked, so a scope with another element name leaves
    // an empty list and still answers S_OK.
    RemoveAll();
    const pugi::xml_node e = xml::documentElement(scope);
    if (e && std::string_view(e.name()) == "AnnotationLinks") {
        for (pugi::xml_node child = e.child("Link"); child; child = child.next_sibling("Link")) {
            if (child.type() != pugi::node_element)
                continue; // a processing instruction named so
            const com::Result<com::Ptr<CAnnotationLink>> r = AddNew();
            if (r.value)
                r.value->readXml(child);
        }
    }
    // Needed for the case where the list was empty and no link was read: neither RemoveAll nor
    // AddNew has then set the flag.
    dirty_ = 1;
    return com::S_OK;
}

com::HResult CAnnotationLinks::setXML(const QString& text)
{
    pugi::xml_document doc;
    if (!xml::parseOrEmpty(text, doc))
        return com::S_FALSE;
    return readXml(doc);
}

// Appends to infos without clearing it. An empty entry adds a default Info so that positions keep
// matching those in links_.
bool CAnnotationLinks::MakeInfo(InfoList& infos) const
{
    for (const com::Ptr<CAnnotationLink>& l : links_) {
        CAnnotationLink::Info info;
        if (l)
            l->MakeInfo(info);
        infos.push_back(info);
    }
    return true;
}

bool CAnnotationLinks::MatchesInfo(const InfoList& infos) const
{
    if (infos.size() != links_.size())
        return false;
    for (size_t i = 0; i < links_.size(); ++i) {
        // An entry left empty by an Item put matches only the state of an empty entry.
        if (!links_[i]) {
            if (!(infos[i] == CAnnotationLink::Info{}))
                return false;
            continue;
        }
        if (!links_[i]->MatchesInfo(infos[i]))
            return false;
    }
    return true;
}

// Hands new ids from the reply to links with negative ids, in list order. With link ids 12, -1 and
// -2 and a reply of 12, 40 and 41, 12 is skipped as known, -1 becomes 40 and -2 becomes 41.
bool CAnnotationLinks::ApplySavedXML(const cXmlDomNode& node)
{
    int32_t position = 0;
    for (cXmlDomNode child = node.getChildNode("Link", &position); !child.isEmpty();
         child = node.getChildNode("Link", &position)) {
        const char* idText = child.getAttribute("Id");
        if (!idText || links_.empty())
            continue;
        const int32_t id = platform::cAtoi(idText);
        const auto has = [id](const com::Ptr<CAnnotationLink>& l) { return l && l->ID() == id; };
        if (std::any_of(links_.begin(), links_.end(), has))
            continue;
        const auto unnumbered = std::find_if(links_.begin(), links_.end(),
                                             [](const com::Ptr<CAnnotationLink>& l) { return l && l->ID() < 0; });
        if (unnumbered != links_.end())
            (*unnumbered)->setID(id);
    }
    return true;
}

} // namespace annotations
