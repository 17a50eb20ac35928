#pragma once
// The conference protocol as the viewer speaks it: the Data texts of the messages it sends, the
// readers of the Data it receives, the number and Boolean text forms, the elapsed-time column,
// the steps of a state-tree path and the masking of secrets in logged lines.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace remote {

// Defaults of the settings `TqvServerName` and `TqvConferencePassword` (section `Tqv`). Every
// program that meets in a conference must hold the same conference password.
inline constexpr const char* kDefaultConferenceServer = "localhost";
inline constexpr const char* kDefaultConferencePassword = "qv";

// ---- Text forms ----
// The signed-blank form: a blank before zero and positive values, "-" before negative ones,
// "." as decimal separator, no zero before the point (" .5"), up to 15 significant digits.
QString SignedBlank(double value);
QString BoolText(bool value); // "True" / "False"
// The leading number of a text (0 when none), rounded half to even and held in range.
int32_t ReadLong(const QString& text);
int16_t ReadShort(const QString& text);
double ReadDouble(const QString& text);
// "True"/"False" in any case, or a number (0 is false); anything else is false.
bool ReadBool(const QString& text);

// EllapsedTime in milliseconds as minutes: " 2 min." for 90000.
QString FormatElapsedMinutes(int32_t milliseconds);

// ---- Paths ----
QString PathStepName(const QString& step);
// The number inside "[...]" of a step; nothing for a step without "[".
std::optional<int32_t> PathStepIndex(const QString& step);
// The steps of a path that count: empty steps and "Attribute_List" are passed over.
QStringList PathSteps(const QString& path);

// ---- Data texts sent ----
QString NewParticipantData(const QString& screenName, const QString& password);
QString EmptyData(); // "<Data/>"
QString NewConferenceData(const QString& name, const QString& password);
QString JoinConferenceData(const QString& name, const QString& password, bool grabForced);
QString AssignLeadershipData(const QString& name);
QString InsertImageData(const QString& imagePath, int32_t x, int32_t y, double zoom, int32_t markerX,
                        int32_t markerY, const QString& annotationsXml, const QString& userId,
                        const QString& authToken, double focus);
QString DeleteImageData(int image);
QString UpdatePositionData(int image, int32_t x, int32_t y, double zoom, double focus);
QString UpdateMarkerData(int image, int32_t x, int32_t y, bool visible);
QString CrossHairData(int image, int32_t x, int32_t y, bool visible);
QString UpdateAnnotationsData(int image, const QString& annotationsXml);

// The logged form of a line: the login's `password`, the conference `Password` and every
// `Authtok` shown as "****", found by reading the line's markup.
QString MaskSecrets(const QString& line);

// ---- Data received ----
struct ResponseStatus {
    int32_t value = 0; // 0: success
    QString description;
};
ResponseStatus ReadStatus(const QString& data);

struct ConferenceRow {
    QString name;
    QString creator;
    int32_t elapsed = 0;
    QString participants;
};
// The children of the first `Conference_List`.
std::vector<ConferenceRow> ReadConferences(const QString& data);

struct ParticipantRow {
    QString name;
    bool leader = false;
    bool creator = false;
    int16_t queueIndex = 0;
};
// Every `Participant`, in document order; none for an empty text; nothing at all when the
// text does not parse.
std::optional<std::vector<ParticipantRow>> ReadParticipants(const QString& data);
// The `Name` of the first `Participant`; nothing when there is none.
std::optional<QString> ReadFirstParticipantName(const QString& data);

// One paired entry of an attribute message: the i-th `Path` of the first `Path_List` and the
// i-th child of the first `Attribute_List` (empty for a delete or when missing).
struct AttributeEdit {
    QString path;
    QString elementXml; // the child's whole XML text
};
std::vector<AttributeEdit> ReadAttributeEdits(const QString& data, bool withElements);

// An announced image: `Image` with `ImagePath`, `UserID`, `Authtok`, `Position` and `Annotations`.
struct AnnouncedImage {
    QString imagePath;
    QString userId;
    QString authToken;
    int32_t x = 0;
    int32_t y = 0;
    double zoom = 0;
    double focus = 0;
    bool hasAnnotations = false;
    QString annotationsXml;
};
AnnouncedImage ReadImage(const QString& imageXml);
// The `Image` children of the first `Attribute_List` (the state tree of a join response), each
// as its whole XML text.
std::vector<QString> ReadStateTreeElements(const QString& data);

// Values of an update element: the texts of its children by name.
QString ChildText(const QString& elementXml, const char* child);

// A location a follower may open: an image-server path ("//host[:port]/...") or an http(s) URL.
bool IsServerLocation(const QString& location);

} // namespace remote
