#pragma once
// A recording stand-in for a word processor's automation server, for tests and benchmarks.
//
// It answers the members a certificate uses (an application with Visible, Documents and
// Selection; documents with Add and Item; a document with Bookmarks and Paragraphs; bookmarks
// with Item; a bookmark's Range with Select; a selection with Font, Text and Collapse; a font with
// Bold and Underline; paragraphs with Item and a paragraph's Alignment) over a small document
// model, and records every call made to it: the object, the member, the kind and the arguments.
// It can be told to fail a given call with a description of its own.

#include "office/automation.h"

#include <QStringList>

#include <functional>

#include <map>
#include <memory>
#include <vector>

namespace kalibr::test {

using office::automation::CallKind;
using office::automation::ServerFactory;
using office::automation::Variant;

struct RecordedCall {
    // The object called, named by its role and, where it has one, its key: "application",
    // "documents", "document", "bookmarks", "bookmark[VRN]", "range[VRN]", "selection", "font",
    // "paragraphs", "paragraph[40]".
    QString object;
    QString member;
    CallKind kind = CallKind::Method;
    std::vector<Variant> args;

    // One readable line: `bookmarks.Item("VRN") method`.
    QString toString() const;
    friend bool operator==(const RecordedCall& a, const RecordedCall& b);
};

class RecordingServer {
public:
    struct Bookmark {
        QString text;
        bool written = false;
        bool bold = false;
        bool underline = false;
    };
    struct Paragraph {
        qint32 alignment = 0;
    };
    struct Document {
        QString templatePath;
        std::vector<QString> bookmarkOrder;
        std::map<QString, Bookmark> bookmarks;
        std::vector<Paragraph> paragraphs;
        QString selectedBookmark; // empty: none
        bool selectionBold = false;
        bool selectionUnderline = false;
        bool collapsed = false;
        qint32 collapseDirection = -1;
        bool saved = false;
        bool closed = false;
    };
    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    // ---- what every new document gets ----
    QStringList bookmarkNames;
    int paragraphCount = 40;
    // When set, Add fails for any path it does not accept, as a missing template would.
    std::function<bool(const QString& path)> templateExists;

    // ---- failures ----
    // When set, creation fails with this description.
    QString creationFailure;

    // ---- the factory to register under a ProgID ----
    ServerFactory factory();

    // ---- what happened ----
    int createdCount = 0;
    bool visible = false;
    std::vector<RecordedCall> calls;
    std::vector<std::shared_ptr<Document>> documents; // in the order they were added
    QStringList callLines() const;

    // Objects of this server still referenced by somebody.
    int liveObjects() const { return *live_; }

    void reset();

private:
    class FakeObject;
    friend class FakeObject;
    Variant make(const QString& label, std::shared_ptr<Document> document, const QString& key = {});
    Variant answer(FakeObject& object, const QString& member, CallKind kind,
                   const std::vector<Variant>& args);

    std::shared_ptr<int> live_;
    std::shared_ptr<bool> alive_;
};

} // namespace kalibr::test
