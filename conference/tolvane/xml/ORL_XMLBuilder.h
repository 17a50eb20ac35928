#pragma once
// `ORL_XMLBuilder`: builds one outgoing `ORL_Message` (create, add the Data, set the length,
// take the text), and on the answering side fills list responses and edits the conference
// state tree `Attribute_List`. Texts are in the wire's code page; results 0 for success.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "conference/tolvane/xml/OrlXmlWriter.h"

// The largest message: `Length` has seven digits.
inline constexpr int32_t kOrlMaxMessageBytes = 9999999;

class ORL_XMLBuilder {
public:
    ORL_XMLBuilder() = default;
    explicit ORL_XMLBuilder(std::string xml);
    ORL_XMLBuilder(const ORL_XMLBuilder&) = delete;
    ORL_XMLBuilder& operator=(const ORL_XMLBuilder&) = delete;

    int32_t Create(std::string type, int32_t fromId, int32_t toId);
    int32_t AddData(const std::string& data);
    int32_t SetLength();
    int32_t GetText(std::string& text);
    // Storage for the text that SetLength frames, so that a sender handing back the text of
    // its last message has the next one written without a new buffer.
    void ReuseTextStorage(std::string storage) { m_storage = std::move(storage); }
    int32_t EnsureDataElement();
    // Makes an element named `name` as the last child of `parent` (the DOM here has no free
    // elements; every caller appends at once).
    int32_t CreateElement(const std::string& name, pugi::xml_node parent, pugi::xml_node& element);
    int32_t SelectSingleNode(const std::string& xpath, pugi::xpath_node& node);
    int32_t SetAttribute(const std::string& name, const std::string& value, pugi::xml_node element);
    int32_t CreateResponse(std::string type, int32_t fromId, int32_t toId, int32_t status, std::string description);
    int32_t AddStatus(std::string value, std::string description);
    int32_t LoadXml(std::string xml);
    int32_t GetValue(const std::string& xpath, std::string& value);

    int32_t AddConference(std::string Name, int32_t ParticipantCount, std::string Creator, uint32_t EllapsedTime);
    int32_t AddParticipant(std::string Name, int32_t Leader, int32_t Creator, int32_t Queue_Index);
    int32_t AddAttributes(std::string attributes);
    int32_t InsertAttributes(std::string attributes, std::string paths);
    int32_t DeleteAttributes(std::string attributes);
    int32_t DeleteAttributesAt(std::string paths);
    int32_t UpdateAttributes(std::string attributes);
    int32_t UpdateAttributesAt(std::string attributes, std::string paths);
    int32_t SetAttributeAt(const std::string& xpath, const std::string& name, const std::string& value);

    // The message's DOM, null when there is none; a Data text kept as text until now is
    // parsed into it first.
    pugi::xml_document* document();
    int32_t created = 0;

private:
    std::unique_ptr<pugi::xml_document> m_doc;
    // A Data text in the writer's own form (see OrlCanonical.h) that AddData has not parsed:
    // the last content of `m_pendingParent`. Every operation that reads or changes the DOM
    // parses it first; SetLength and GetText write it as it is.
    std::string m_pendingData;
    pugi::xml_node m_pendingParent;
    orl::WriterSplice m_splice;
    void DropPendingData();
    void ParsePendingData();
    orl::WriterSplice* PendingSplice();

    // The text SetLength framed, which GetText hands out while no builder call has changed the
    // document since (the document is changed through the builder only).
    std::optional<std::string> m_framed;
    std::string m_storage;
    // The first list of that name, created under the first `Data` when missing; null when
    // it cannot be had (`noData` tells that `Data` was missing).
    pugi::xml_node ListUnderData(const char* name, bool& noData);
    pugi::xml_node AttributeList();
};
