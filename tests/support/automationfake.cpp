/*
 * Implements the recording fake: every object it hands out is a FakeObject that carries a role, a
 * label, an optional shared Document and a key, and whose invoke routes back to
 * RecordingServer::answer. answer records the call first, then dispatches on role and member over
 * the document model. The factory yields the root "application" object, and Documents.Add creates
 * the Document that later objects share by shared_ptr, so writes through a selection, font or
 * paragraph land in the model that tests read from documents. Objects hold the server's alive flag
 * and live counter by shared_ptr, so they may outlive the server, after which their calls throw.
 */
#include "automationfake.h"

namespace kalibr::test {

using namespace office::automation;

// Joins each argument's describe() with ", " and appends the kind's name after the closing
// parenthesis.
QString RecordedCall::toString() const {
    QStringList shown;
    for (const Variant& arg : args)
        shown << arg.describe();
    return object + QLatin1Char('.') + member + QLatin1Char('(') + shown.join(QStringLiteral(", ")) +
           QStringLiteral(") ") + callKindName(kind);
}

// All four fields must match, with the arguments compared element by element through Variant's
// equality.
bool operator==(const RecordedCall& a, const RecordedCall& b) {
    return a.object == b.object && a.member == b.member && a.kind == b.kind && a.args == b.args;
}

// Copies the server's shared flag and counter so that both stay valid after the server is
// destroyed; server_ is dereferenced only while the flag is still true.
class RecordingServer::FakeObject : public Object {
public:
    FakeObject(RecordingServer* server, QString label, QString role, std::shared_ptr<Document> document,
               QString key)
        : server_(server), alive_(server->alive_), live_(server->live_), label_(std::move(label)),
          role_(std::move(role)), document_(std::move(document)), key_(std::move(key)) {
        // Counts toward liveObjects() until the destructor below takes it back off.
        ++*live_;
    }
    ~FakeObject() override { --*live_; }

    Variant invoke(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        // Set to false by the server's destructor, so a call through an object that outlived the
        // server throws instead of reaching a destroyed server.
        if (!*alive_)
            throw AutomationError(QStringLiteral("The server has gone away"));
        return server_->answer(*this, member, kind, args);
    }

    const QString& label() const { return label_; }
    const QString& role() const { return role_; }
    const std::shared_ptr<Document>& document() const { return document_; }
    const QString& key() const { return key_; }

private:
    RecordingServer* server_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<int> live_;
    QString label_;
    QString role_;
    std::shared_ptr<Document> document_;
    QString key_;
};

RecordingServer::RecordingServer() : live_(std::make_shared<int>(0)), alive_(std::make_shared<bool>(true)) {}

// Destroys no objects; it only marks them dead through the shared flag.
RecordingServer::~RecordingServer() {
    *alive_ = false;
}

// The lambda captures this, so it may only be called while the server exists. creationFailure is
// checked first, so createdCount counts only successful creations.
ServerFactory RecordingServer::factory() {
    return [this]() -> Variant {
        if (!creationFailure.isEmpty())
            throw AutomationError(creationFailure);
        ++createdCount;
        return make(QStringLiteral("application"), nullptr);
    };
}

QStringList RecordingServer::callLines() const {
    QStringList lines;
    for (const auto& call : calls)
        lines << call.toString();
    return lines;
}

// Leaves the settings (bookmarkNames, paragraphCount, templateExists, creationFailure) alone;
// objects still held keep their documents alive through their own shared_ptr.
void RecordingServer::reset() {
    createdCount = 0;
    visible = false;
    calls.clear();
    documents.clear();
}

Variant RecordingServer::make(const QString& role, std::shared_ptr<Document> document, const QString& key) {
    // A default key is a null QString, so the label is the bare role; role "bookmark" with key
    // "VRN" gives "bookmark[VRN]".
    const QString label = key.isNull() ? role : role + QLatin1Char('[') + key + QLatin1Char(']');
    return Variant(new FakeObject(this, label, role, std::move(document), key));
}

namespace {
// An unknown member reports UnknownName, a known member called with the wrong kind reports
// MemberNotFound, and a wrong argument count reports BadParamCount.
[[noreturn]] void missingMember() {
    throw AutomationError(Status::UnknownName);
}
void expectKind(CallKind kind, std::initializer_list<CallKind> allowed) {
    for (CallKind k : allowed)
        if (k == kind)
            return;
    throw AutomationError(Status::MemberNotFound);
}
void expectArgs(const std::vector<Variant>& args, size_t count) {
    if (args.size() != count)
        throw AutomationError(Status::BadParamCount);
}
const QString kNoMember = QStringLiteral("The requested member of the collection does not exist.");
} // namespace

Variant RecordingServer::answer(FakeObject& object, const QString& member, CallKind kind,
                                const std::vector<Variant>& args) {
    // Recorded before any check, so calls that go on to throw still appear in calls.
    calls.push_back({object.label(), member, kind, args});

    const QString& role = object.role();
    const std::shared_ptr<Document>& document = object.document();
    // The newest document not yet closed; throws when there is none.
    auto activeDocument = [this]() -> std::shared_ptr<Document> {
        for (auto it = documents.rbegin(); it != documents.rend(); ++it)
            if (!(*it)->closed)
                return *it;
        throw AutomationError(QStringLiteral("This command is not available because no document is open."));
    };

    if (role == QLatin1String("application")) {
        if (member == QLatin1String("Visible")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet)
                return visible;
            expectArgs(args, 1);
            visible = args[0].toBool();
            return {};
        }
        if (member == QLatin1String("Documents")) {
            expectKind(kind, {CallKind::PropertyGet});
            return make(QStringLiteral("documents"), nullptr);
        }
        if (member == QLatin1String("Selection")) {
            expectKind(kind, {CallKind::PropertyGet});
            // The selection is bound to whichever document is active at this get, and a document
            // added later does not redirect it.
            return make(QStringLiteral("selection"), activeDocument());
        }
        missingMember();
    }
    if (role == QLatin1String("documents")) {
        if (member == QLatin1String("Add")) {
            expectKind(kind, {CallKind::Method});
            // With no argument the path is null; the path is checked only when templateExists is
            // set.
            const QString path = args.empty() ? QString() : args[0].toString();
            if (templateExists && !templateExists(path))
                throw AutomationError(QStringLiteral("This file could not be found.\n(%1)").arg(path));
            auto added = std::make_shared<Document>();
            added->templatePath = path;
            // A name listed twice enters bookmarkOrder twice but the map only once.
            for (const QString& name : bookmarkNames) {
                added->bookmarkOrder.push_back(name);
                added->bookmarks[name] = Bookmark{};
            }
            // A negative paragraphCount gives no paragraphs.
            added->paragraphs.resize(size_t(std::max(0, paragraphCount)));
            documents.push_back(added);
            return make(QStringLiteral("document"), added);
        }
        if (member == QLatin1String("Item")) {
            expectKind(kind, {CallKind::Method, CallKind::PropertyGet});
            expectArgs(args, 1);
            // Item 1 is the newest document.
            std::vector<std::shared_ptr<Document>> open;
            for (auto it = documents.rbegin(); it != documents.rend(); ++it)
                if (!(*it)->closed)
                    open.push_back(*it);
            const qint32 index = args[0].toInt();
            if (index < 1 || size_t(index) > open.size())
                throw AutomationError(kNoMember);
            return make(QStringLiteral("document"), open[size_t(index - 1)]);
        }
        if (member == QLatin1String("Count")) {
            expectKind(kind, {CallKind::PropertyGet});
            // Counts closed documents too, unlike Item.
            return qint32(documents.size());
        }
        missingMember();
    }
    if (role == QLatin1String("document")) {
        if (member == QLatin1String("Bookmarks")) {
            expectKind(kind, {CallKind::PropertyGet});
            return make(QStringLiteral("bookmarks"), document);
        }
        if (member == QLatin1String("Paragraphs")) {
            expectKind(kind, {CallKind::PropertyGet});
            return make(QStringLiteral("paragraphs"), document);
        }
        // Neither the kind nor the arguments are checked for Save, SaveAs or Close.
        if (member == QLatin1String("Save") || member == QLatin1String("SaveAs")) {
            document->saved = true;
            return {};
        }
        if (member == QLatin1String("Close")) {
            document->closed = true;
            return {};
        }
        missingMember();
    }
    if (role == QLatin1String("bookmarks")) {
        if (member == QLatin1String("Item")) {
            expectKind(kind, {CallKind::Method, CallKind::PropertyGet});
            expectArgs(args, 1);
            const QString name = args[0].toString();
            if (!document->bookmarks.count(name))
                throw AutomationError(kNoMember + QStringLiteral(" Bookmark: \"") + name + QLatin1Char('"'));
            return make(QStringLiteral("bookmark"), document, name);
        }
        missingMember();
    }
    if (role == QLatin1String("bookmark")) {
        if (member == QLatin1String("Range")) {
            expectKind(kind, {CallKind::PropertyGet});
            return make(QStringLiteral("range"), document, object.key());
        }
        missingMember();
    }
    if (role == QLatin1String("range")) {
        if (member == QLatin1String("Select")) {
            expectKind(kind, {CallKind::Method});
            // The key came from bookmarks.Item, which rejects unknown names, so at() finds it.
            // Select loads the bookmark's own formatting into the selection.
            const Bookmark& bookmark = document->bookmarks.at(object.key());
            document->selectedBookmark = object.key();
            document->selectionBold = bookmark.bold;
            document->selectionUnderline = bookmark.underline;
            document->collapsed = false;
            return {};
        }
        missingMember();
    }
    if (role == QLatin1String("selection")) {
        if (member == QLatin1String("Font")) {
            expectKind(kind, {CallKind::PropertyGet});
            return make(QStringLiteral("font"), document);
        }
        if (member == QLatin1String("Text")) {
            expectKind(kind, {CallKind::PropertyPut});
            expectArgs(args, 1);
            // Text takes the selection's current bold and underline, as loaded by Select and
            // possibly changed since through Font. With no bookmark selected, the text is dropped.
            if (!document->selectedBookmark.isEmpty()) {
                Bookmark& bookmark = document->bookmarks.at(document->selectedBookmark);
                bookmark.text = args[0].toString();
                bookmark.written = true;
                bookmark.bold = document->selectionBold;
                bookmark.underline = document->selectionUnderline;
            }
            document->collapsed = false;
            return {};
        }
        if (member == QLatin1String("Collapse")) {
            expectKind(kind, {CallKind::Method});
            document->collapsed = true;
            // With no argument the direction is 1; a document's initial -1 shows that Collapse was
            // never called.
            document->collapseDirection = args.empty() ? 1 : args[0].toInt();
            return {};
        }
        missingMember();
    }
    if (role == QLatin1String("font")) {
        if (member == QLatin1String("Bold") || member == QLatin1String("Underline")) {
            expectKind(kind, {CallKind::PropertyPut});
            expectArgs(args, 1);
            (member == QLatin1String("Bold") ? document->selectionBold : document->selectionUnderline) =
                args[0].toBool();
            return {};
        }
        missingMember();
    }
    if (role == QLatin1String("paragraphs")) {
        if (member == QLatin1String("Item")) {
            expectKind(kind, {CallKind::Method, CallKind::PropertyGet});
            expectArgs(args, 1);
            const qint32 index = args[0].toInt();
            if (index < 1 || size_t(index) > document->paragraphs.size())
                throw AutomationError(kNoMember);
            // The 1-based index becomes the key, which the paragraph's Alignment parses back: "40"
            // refers to paragraphs[39].
            return make(QStringLiteral("paragraph"), document, QString::number(index));
        }
        if (member == QLatin1String("Count")) {
            expectKind(kind, {CallKind::PropertyGet});
            return qint32(document->paragraphs.size());
        }
        missingMember();
    }
    if (role == QLatin1String("paragraph")) {
        if (member == QLatin1String("Alignment")) {
            expectKind(kind, {CallKind::PropertyPut});
            expectArgs(args, 1);
            document->paragraphs.at(size_t(object.key().toInt() - 1)).alignment = args[0].toInt();
            return {};
        }
        missingMember();
    }
    // An unrecognised role also reports UnknownName.
    missingMember();
}

} // namespace kalibr::test
