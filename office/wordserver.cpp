// The "Word.Application" server over LibreOffice Writer. Word's members map to Writer's UNO calls:
//
//   Application.Visible (put)    the application's flag; every document it adds obeys it: the
//                                document is loaded hidden and its frame's window shown at once
//   Application.Documents (get)  the documents this server made, newest first
//   Application.Selection (get)  the view cursor of the newest open document
//   Documents.Add(template)      loadComponentFromURL with AsTemplate=true (a new, untitled
//                                document; the template itself is never opened for editing) and
//                                Hidden=true
//   Documents.Item(n)            document n, 1 being the newest
//   Document.Bookmarks (get)     the bookmarks supplier's bookmarks
//   Document.Paragraphs (get)    the paragraphs of the whole document, counted as Word counts
//                                them: in document order, paragraphs inside table cells included
//   Bookmarks.Item(name)         the bookmark of that name; a missing one fails naming it
//   Bookmark.Range (get)         the bookmark's anchor
//   Range.Select                 the controller selects the range
//   Selection.Font (get)         the view cursor's character properties
//   Font.Bold, Font.Underline    CharWeight BOLD / NORMAL, CharUnderline SINGLE / NONE
//   Selection.Text (put)         setString on the view cursor, which then selects the new text
//   Selection.Collapse(d)        view cursor collapsed to its end (d = 0) or its start (d = 1)
//   Paragraphs.Item(n)           paragraph n; Paragraph.Alignment (put) sets ParaAdjust
//                                (0 left, 1 centre, 2 right, 3 justified)
//   Document.SaveAs2(file, fmt)  storeToURL with the export filter of Word's save format fmt
//                                (0 .doc, 12 .docx, 17 .pdf, 23 .odt) into a stream of ours, then
//                                the bytes written whole by the program's own writer, replacing
//                                the file: the office never touches the folder (no lock file),
//                                and a file that cannot be written is said in the program's words
//   Document.Close(save)         the document closed; it is never saved on the way
#include "wordserver.h"
#include "officeconnection.h"
#include "officediagnostics.h"

#include "office/automation.h"
#include "platform/files.h"

#include <com/sun/star/awt/FontUnderline.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/io/XOutputStream.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <mutex>

namespace kalibr::office {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using office::automation::AutomationError;
using office::automation::CallKind;
using office::automation::Status;
using office::automation::Variant;
using rtl::OUString;

namespace {

// ---- helpers ----

void expectKind(CallKind kind, std::initializer_list<CallKind> allowed) {
    // Walks the kinds this member accepts and returns on the first match; a known member used the
    // wrong way, such as a put on Selection.Font, ends in MemberNotFound, while a name no object
    // knows ends in UnknownName instead.
    for (CallKind k : allowed)
        if (k == kind)
            return;
    throw AutomationError(Status::MemberNotFound);
}

// Both bounds are inclusive: expectArgs(args, 0, 1) takes no argument or one, and two or more fail
// with BadParamCount before the member does any work.
void expectArgs(const std::vector<Variant>& args, size_t least, size_t most) {
    if (args.size() < least || args.size() > most)
        throw AutomationError(Status::BadParamCount);
}

// Member names are matched without regard to case, as automation clients may send "bold", "Bold"
// or "BOLD" for the same member.
bool is(const QString& member, const char* name) {
    return member.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Calls fn(paragraph) for the paragraphs of a text in order, descending into table cells; stops
// when fn returns true. Returns true when stopped.
template <class Fn> bool forEachParagraph(const Reference<css::text::XText>& text, Fn&& fn) {
    // The text must be enumerable; a text that is not makes UNO_QUERY_THROW raise a UNO exception,
    // which the caller's invoke turns into an automation error.
    Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
    Reference<css::container::XEnumeration> elements = access->createEnumeration();
    while (elements->hasMoreElements()) {
        // Elements are taken as plain interfaces so that one value can be tried first as a table
        // and otherwise handed to fn as a paragraph.
        Reference<css::uno::XInterface> element(elements->nextElement(), UNO_QUERY);
        Reference<css::text::XTextTable> table(element, UNO_QUERY);
        // A table is never given to fn itself, only the paragraphs of its cells, so a body
        // paragraph, a 1x2 table with one paragraph per cell and another body paragraph come out
        // as four paragraphs: the first, cell A1, cell B1, the last.
        if (table.is()) {
            // Cells row by row, left to right, as Word walks a table.
            const Sequence<OUString> names = table->getCellNames();
            for (const OUString& name : names) {
                Reference<css::text::XText> cellText(table->getCellByName(name), UNO_QUERY);
                // Recursing into each cell's text also reaches tables nested inside cells; a true
                // from the inner walk is passed straight up, so the stop ends the whole walk and
                // not only the cell.
                if (cellText.is() && forEachParagraph(cellText, fn))
                    return true;
            }
            // Skips the fn call below so the table object does not count as a paragraph of its
            // own.
            continue;
        }
        if (fn(element))
            return true;
    }
    // Reached only when every element was visited and fn never asked to stop.
    return false;
}

// Turns a model into its body text for the paragraph walk; a model that is not a text document,
// such as a spreadsheet, fails with a message in the program's own words instead of a failed
// query.
Reference<css::text::XText> bodyText(const Reference<css::frame::XModel>& document) {
    Reference<css::text::XTextDocument> textDocument(document, UNO_QUERY);
    if (!textDocument.is())
        throw AutomationError(QStringLiteral("Документ не является текстовым документом"));
    return textDocument->getText();
}

// The bytes the office stores into, kept in memory until they are written whole.
class BytesOutput : public cppu::WeakImplHelper1<css::io::XOutputStream> {
public:
    // Each chunk the office stores is appended in the order it arrives; the lock keeps these
    // appends and a concurrent read through bytes() from meeting halfway.
    void SAL_CALL writeBytes(const Sequence<sal_Int8>& data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(reinterpret_cast<const char*>(data.getConstArray()), data.getLength());
    }
    // Nothing is buffered outside bytes_, so flushing and closing have nothing to do; the bytes
    // stay readable after closeOutput.
    void SAL_CALL flush() override {}
    void SAL_CALL closeOutput() override {}

    // Read once the store has returned, to get everything the office wrote; an empty result means
    // the office wrote nothing.
    QByteArray bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    QByteArray bytes_;
};

// ---- the objects ----

// A call that failed because the office is gone (killed, crashed, or closed by hand while the
// document was being made) says so in the technician's words, with the office's own text after
// it for support. The connection forgets the dead office, so the next press starts a new one. An
// office the watch found frozen and ended is told as such.
AutomationError callError(const QString& member, const QString& officeText) {
    // The checks run in a fixed order: an office the watch found frozen and ended, then one frozen
    // and left as it is, then whether it still runs; only the last case keeps the office's text
    // unchanged.
    OfficeConnection& office = OfficeConnection::instance();
    if (office.takeFrozen()) {
        // Called for its effect on the connection, not for its result.
        office.running(); // forgets the ended office
        qCWarning(lcOffice).noquote() << "the office froze during the call" << member << "-" << officeText;
        return AutomationError(officeFrozenMessage(officeText));
    }
    if (office.takeLeft()) {
        office.running(); // forgets the connection, which is down
        qCWarning(lcOffice).noquote()
            << "the office froze during the call" << member << "and was left as it is -" << officeText;
        return AutomationError(officeLeftMessage(officeText));
    }
    // The office is still up, so the failure came from the call itself, such as a missing bookmark
    // or a bad argument, and the message passes through as it is.
    if (office.running())
        return AutomationError(officeText);
    // Neither flag was set and the office no longer runs: it went away by itself, for example by
    // being killed or closed by hand.
    qCWarning(lcOffice).noquote() << "the office closed during the call" << member << "-" << officeText;
    return AutomationError(officeClosedMessage(officeText));
}

// Every object turns the office's exceptions into automation errors carrying their message.
class WordObject : public office::automation::Object {
public:
    // Final so that every member call of every Word object goes through the same watch and error
    // mapping; subclasses only implement answer.
    Variant invoke(const QString& member, CallKind kind, const std::vector<Variant>& args) final {
        try {
            // The watch is alive for exactly the span of answer, so a freeze is judged on the
            // member call that hangs and nothing after it.
            OfficeConnection::Watch watch;
            return answer(member, kind, args);
        } catch (const css::uno::Exception& error) {
            // Exceptions raised by the office carry their UNO message, which describeException
            // turns into text before callError decides how to word it.
            throw callError(member, describeException(error));
        } catch (const AutomationError& error) {
            // The program's own errors go through the same mapping, since they too may be caused
            // by an office that died mid-call.
            throw callError(member, error.message());
        }
    }

protected:
    // Each object answers the members it knows and throws UnknownName for the rest; a returned
    // pointer to a new object becomes the automation value the caller holds.
    virtual Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) = 0;
};

// Shared by the Application and every Documents object it hands out, so a Visible put made after
// Documents was fetched still applies to later Add calls.
struct ApplicationState {
    bool visible = false;
};

// Each link from model to controller, frame and window is checked; any missing one ends quietly
// and the document simply stays hidden.
void showDocument(const Reference<css::frame::XModel>& document) {
    Reference<css::frame::XController> controller = document->getCurrentController();
    if (!controller.is())
        return;
    Reference<css::frame::XFrame> frame = controller->getFrame();
    if (!frame.is())
        return;
    Reference<css::awt::XWindow> window = frame->getContainerWindow();
    if (window.is())
        window->setVisible(true);
}

class Font : public WordObject {
public:
    // Holds the property set of the view cursor it was made from, so the font always reflects the
    // current selection, not a copy taken at creation.
    explicit Font(Reference<css::beans::XPropertySet> properties) : properties_(std::move(properties)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Bold")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet) {
                // Zero stays if CharWeight cannot be read as a float, and the get then reports not
                // bold.
                float weight = 0;
                properties_->getPropertyValue("CharWeight") >>= weight;
                // Weights from bold upwards count as bold, so a heavier weight than bold is also
                // reported as true.
                return weight >= css::awt::FontWeight::BOLD;
            }
            expectArgs(args, 1, 1);
            // Any true value sets exactly bold; false sets normal weight, never a lighter one.
            const float weight = args[0].toBool() ? css::awt::FontWeight::BOLD : css::awt::FontWeight::NORMAL;
            properties_->setPropertyValue("CharWeight", Any(weight));
            return {};
        }
        if (is(member, "Underline")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet) {
                sal_Int16 underline = 0;
                properties_->getPropertyValue("CharUnderline") >>= underline;
                // Every underline kind other than none reads back as 1, a single line, so a double
                // underline also gives 1.
                return qint32(underline == css::awt::FontUnderline::NONE ? 0 : 1);
            }
            expectArgs(args, 1, 1);
            // Word: true (-1) and wdUnderlineSingle (1) underline with a single line, 0 removes it.
            const sal_Int16 underline =
                args[0].toInt() != 0 ? css::awt::FontUnderline::SINGLE : css::awt::FontUnderline::NONE;
            // Only a single line or none is ever written; an argument of 2, for example, still
            // gives a single line.
            properties_->setPropertyValue("CharUnderline", Any(underline));
            return {};
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    Reference<css::beans::XPropertySet> properties_;
};

class Selection : public WordObject {
public:
    // The view cursor follows the controller's selection, so a Range.Select made earlier decides
    // what this Selection's members act on.
    explicit Selection(Reference<css::text::XTextViewCursor> cursor) : cursor_(std::move(cursor)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Font")) {
            expectKind(kind, {CallKind::PropertyGet});
            // A new Font object for each get, sharing the same cursor.
            return new Font(Reference<css::beans::XPropertySet>(cursor_, UNO_QUERY_THROW));
        }
        if (is(member, "Text")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet)
                return toQString(cursor_->getString());
            expectArgs(args, 1, 1);
            // The new text takes the place of the selection and is selected, as in Word.
            cursor_->setString(toOUString(args[0].toString()));
            return {};
        }
        if (is(member, "Collapse")) {
            expectKind(kind, {CallKind::Method});
            expectArgs(args, 0, 1);
            // Only 0 collapses to the end; every other value, including 1 and the default with no
            // argument, collapses to the start.
            const qint32 direction = args.empty() ? 1 : args[0].toInt(); // wdCollapseStart by default
            if (direction == 0)
                cursor_->collapseToEnd();
            else
                cursor_->collapseToStart();
            return {};
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    Reference<css::text::XTextViewCursor> cursor_;
};

// What the objects of one document share: the document, its bookmarks and its controller's
// selection, each asked of the office once and then kept (every row of a certificate used to ask
// for them again: two remote calls a row).
struct DocumentParts {
    // One DocumentParts is made per Bookmarks object and shared by the Bookmark and Range objects
    // it produces, so the cached parts live as long as any of them is held.
    explicit DocumentParts(Reference<css::frame::XModel> model) : model(std::move(model)) {}
    Reference<css::frame::XModel> model;

    // The first call asks the office; later calls return the kept reference, so bookmarks added or
    // removed in the office after that are seen only through this same container.
    Reference<css::container::XNameAccess> bookmarks() {
        if (!bookmarks_.is()) {
            Reference<css::text::XBookmarksSupplier> supplier(model, UNO_QUERY_THROW);
            bookmarks_ = supplier->getBookmarks();
        }
        return bookmarks_;
    }
    // The controller taken on the first call is kept, so a later change of the document's current
    // controller is not seen by this object.
    Reference<css::view::XSelectionSupplier> selection() {
        if (!selection_.is())
            selection_.set(model->getCurrentController(), UNO_QUERY_THROW);
        return selection_;
    }

private:
    Reference<css::container::XNameAccess> bookmarks_;
    Reference<css::view::XSelectionSupplier> selection_;
};

class Range : public WordObject {
public:
    // The range is the bookmark's anchor at the time Range was read; the document parts give it
    // the controller for Select.
    Range(std::shared_ptr<DocumentParts> document, Reference<css::text::XTextRange> range)
        : document_(std::move(document)), range_(std::move(range)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Select")) {
            expectKind(kind, {CallKind::Method});
            expectArgs(args, 0, 0);
            // Moves the controller's selection onto the range, which the view cursor then follows.
            document_->selection()->select(Any(range_));
            return {};
        }
        if (is(member, "Text")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet)
                return toQString(range_->getString());
            expectArgs(args, 1, 1);
            // Replaces the range's text directly without touching the selection.
            range_->setString(toOUString(args[0].toString()));
            return {};
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    std::shared_ptr<DocumentParts> document_;
    Reference<css::text::XTextRange> range_;
};

class Bookmark : public WordObject {
public:
    Bookmark(std::shared_ptr<DocumentParts> document, Reference<css::text::XTextContent> bookmark,
             QString name)
        : document_(std::move(document)), bookmark_(std::move(bookmark)), name_(std::move(name)) {}

protected:
    // Arguments are ignored here, since both members are plain gets.
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>&) override {
        if (is(member, "Range")) {
            expectKind(kind, {CallKind::PropertyGet});
            // The anchor is asked of the office on each Range get, so a bookmark moved by earlier
            // edits gives its current place.
            return new Range(document_, bookmark_->getAnchor());
        }
        if (is(member, "Name")) {
            expectKind(kind, {CallKind::PropertyGet});
            // The name the bookmark was looked up by, kept from Bookmarks.Item rather than asked
            // again.
            return name_;
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    std::shared_ptr<DocumentParts> document_;
    Reference<css::text::XTextContent> bookmark_;
    QString name_;
};

class Bookmarks : public WordObject {
public:
    // A fresh DocumentParts per Bookmarks object: two Document.Bookmarks gets share nothing cached
    // between them.
    explicit Bookmarks(Reference<css::frame::XModel> document)
        : document_(std::make_shared<DocumentParts>(std::move(document))) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        // Item and Exists share the argument check and the lookup container; they differ only in
        // how a name is answered.
        if (is(member, "Item") || is(member, "Exists")) {
            expectKind(kind, {CallKind::Method, CallKind::PropertyGet});
            expectArgs(args, 1, 1);
            const QString name = args[0].toString();
            Reference<css::container::XNameAccess> bookmarks = document_->bookmarks();
            // Exists answers true or false and never fails for a missing name.
            if (is(member, "Exists"))
                return bookmarks->hasByName(toOUString(name));
            Reference<css::text::XTextContent> bookmark;
            try {
                // A found element that is not text content also fails, through UNO_QUERY_THROW,
                // with the office's message rather than the one below.
                bookmark.set(bookmarks->getByName(toOUString(name)), UNO_QUERY_THROW);
            } catch (const css::container::NoSuchElementException&) {
                // The office's own message would not name the bookmark.
                throw AutomationError(QStringLiteral("Закладка \"%1\" не найдена в документе").arg(name));
            }
            // The name given by the caller is kept with the bookmark, in the spelling the caller
            // used.
            return new Bookmark(document_, bookmark, name);
        }
        if (is(member, "Count")) {
            expectKind(kind, {CallKind::PropertyGet});
            // Counts the names the container gives, not text positions.
            return qint32(document_->bookmarks()->getElementNames().getLength());
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    std::shared_ptr<DocumentParts> document_;
};

class Paragraph : public WordObject {
public:
    // Holds the paragraph's property set found by Paragraphs.Item; it is not found again on later
    // calls.
    explicit Paragraph(Reference<css::beans::XPropertySet> paragraph) : paragraph_(std::move(paragraph)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Alignment")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet) {
                // ParaAdjust may arrive either as a plain integer or as the enum, so both are
                // tried.
                const Any value = paragraph_->getPropertyValue("ParaAdjust");
                sal_Int32 adjust = 0;
                // An Any holding the enum does not extract to sal_Int32, so this branch extracts
                // the enum and converts it; left stays if both fail.
                if (!(value >>= adjust)) {
                    css::style::ParagraphAdjust asEnum = css::style::ParagraphAdjust_LEFT;
                    value >>= asEnum;
                    adjust = sal_Int32(asEnum);
                }
                // Word's four values from Writer's: centre 1, right 2, block and stretch both 3,
                // and left or any other value 0.
                switch (css::style::ParagraphAdjust(adjust)) {
                case css::style::ParagraphAdjust_CENTER:
                    return qint32(1);
                case css::style::ParagraphAdjust_RIGHT:
                    return qint32(2);
                case css::style::ParagraphAdjust_BLOCK:
                case css::style::ParagraphAdjust_STRETCH:
                    return qint32(3);
                default:
                    return qint32(0);
                }
            }
            expectArgs(args, 1, 1);
            css::style::ParagraphAdjust adjust = css::style::ParagraphAdjust_LEFT;
            // Only Word's four alignments are accepted; a value such as 4 or -1 fails with an
            // error naming it before anything is written.
            switch (args[0].toInt()) {
            case 0:
                adjust = css::style::ParagraphAdjust_LEFT;
                break;
            case 1:
                adjust = css::style::ParagraphAdjust_CENTER;
                break;
            case 2:
                adjust = css::style::ParagraphAdjust_RIGHT;
                break;
            case 3:
                adjust = css::style::ParagraphAdjust_BLOCK;
                break;
            default:
                throw AutomationError(
                    QStringLiteral("Недопустимое выравнивание абзаца: %1").arg(args[0].toInt()));
            }
            // Always written as the enum, whatever form the get read back.
            paragraph_->setPropertyValue("ParaAdjust", Any(adjust));
            return {};
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    Reference<css::beans::XPropertySet> paragraph_;
};

class Paragraphs : public WordObject {
public:
    // Keeps only the model; each call walks the body again, so paragraphs added since the last
    // call are counted.
    explicit Paragraphs(Reference<css::frame::XModel> document) : document_(std::move(document)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Item")) {
            expectKind(kind, {CallKind::Method, CallKind::PropertyGet});
            expectArgs(args, 1, 1);
            // Item is 1-based: Item(3) in the body-table-body example is cell B1's paragraph.
            const qint32 wanted = args[0].toInt();
            qint32 count = 0;
            Reference<css::beans::XPropertySet> found;
            // The walk stops at the wanted paragraph, so the cost grows with the index rather than
            // with the document.
            forEachParagraph(bodyText(document_), [&](const Reference<css::uno::XInterface>& paragraph) {
                if (++count != wanted)
                    return false;
                found.set(paragraph, UNO_QUERY);
                return true;
            });
            // For a wanted index below 1 the walk never stops early, so count ends as the total
            // and the error reports how many paragraphs there are; the same holds for an index
            // past the end.
            if (wanted < 1 || !found.is())
                throw AutomationError(
                    QStringLiteral("Абзаца %1 в документе нет: в нём %2 абзацев").arg(wanted).arg(count));
            return new Paragraph(found);
        }
        if (is(member, "Count")) {
            expectKind(kind, {CallKind::PropertyGet});
            qint32 count = 0;
            // The callback never stops the walk, so every paragraph, cells included, is counted.
            forEachParagraph(bodyText(document_), [&](const Reference<css::uno::XInterface>&) {
                ++count;
                return false;
            });
            return count;
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    Reference<css::frame::XModel> document_;
};

class Document : public WordObject {
public:
    // Each Document wraps a model; Bookmarks and Paragraphs objects made from it share that model
    // but not each other's cached parts.
    explicit Document(Reference<css::frame::XModel> document) : document_(std::move(document)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Bookmarks")) {
            expectKind(kind, {CallKind::PropertyGet});
            return new Bookmarks(document_);
        }
        if (is(member, "Paragraphs")) {
            expectKind(kind, {CallKind::PropertyGet});
            return new Paragraphs(document_);
        }
        if (is(member, "Name")) {
            expectKind(kind, {CallKind::PropertyGet});
            Reference<css::frame::XTitle> title(document_, UNO_QUERY);
            // An empty name when the model offers no title.
            return title.is() ? toQString(title->getTitle()) : QString();
        }
        if (is(member, "FullName") || is(member, "Path")) {
            expectKind(kind, {CallKind::PropertyGet});
            Reference<css::frame::XStorable> storable(document_, UNO_QUERY_THROW);
            // A document made from a template has no location until it is stored, so both members
            // give an empty string for it.
            if (!storable->hasLocation())
                return QString();
            // The stored URL is turned into a local path; Path then gives only the folder, for
            // example "/home/u/report.odt" gives "/home/u".
            const QString path = QUrl(toQString(storable->getLocation())).toLocalFile();
            return is(member, "Path") ? QFileInfo(path).absolutePath() : path;
        }
        if (is(member, "Saved")) {
            expectKind(kind, {CallKind::PropertyGet});
            Reference<css::util::XModifiable> modifiable(document_, UNO_QUERY_THROW);
            // Saved is the opposite of the modified flag: a document edited since it was made or
            // stored reads false.
            return !modifiable->isModified();
        }
        if (is(member, "SaveAs2") || is(member, "SaveAs")) {
            expectKind(kind, {CallKind::Method});
            // Both the file and the format must be given; Word's optional trailing arguments are
            // not accepted.
            expectArgs(args, 2, 2);
            saveAs(args[0].toString(), args[1].toInt());
            return {};
        }
        if (is(member, "Close")) {
            expectKind(kind, {CallKind::Method});
            // One argument is allowed to match Word's calls, but it is not used.
            expectArgs(args, 0, 1);
            Reference<css::util::XCloseable> closeable(document_, UNO_QUERY_THROW);
            // Closes the document through the office; the true argument lets the office pass
            // ownership on if a listener vetoes the close.
            closeable->close(true);
            return {};
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    // The export filter of each of Word's save formats the server writes.
    static const char* filterFor(qint32 format) {
        // Word's numbers for its save formats, mapped to Writer's filter names; every other number
        // gives null.
        switch (format) {
        case 0:
            return "MS Word 97";
        case 12:
            return "MS Word 2007 XML";
        case 17:
            return "writer_pdf_Export";
        case 23:
            return "writer8";
        default:
            return nullptr;
        }
    }

    void saveAs(const QString& path, qint32 format) {
        // A format not in the table, such as 16, fails with TypeMismatch before the office is
        // asked anything.
        const char* filter = filterFor(format);
        if (!filter)
            throw AutomationError(Status::TypeMismatch);
        Reference<css::frame::XStorable> storable(document_, UNO_QUERY_THROW);
        // The stream is held by an rtl::Reference so it stays alive for the whole store, even
        // though the office also holds it through the property.
        const rtl::Reference<BytesOutput> output(new BytesOutput);
        Sequence<css::beans::PropertyValue> properties(2);
        properties.getArray()[0].Name = "FilterName";
        properties.getArray()[0].Value <<= OUString::createFromAscii(filter);
        properties.getArray()[1].Name = "OutputStream";
        // "private:stream" together with OutputStream makes the office write into our object
        // instead of a file, so the target path is never handed to it.
        properties.getArray()[1].Value <<= Reference<css::io::XOutputStream>(output.get());
        qCInfo(lcOffice) << "the document is stored with the filter" << filter;
        try {
            storable->storeToURL("private:stream", properties);
        } catch (const css::uno::Exception& error) {
            // A store failure names the target file in the program's own words, with the office's
            // text after it.
            throw AutomationError(
                QStringLiteral("Не удалось сохранить файл «%1»: %2").arg(path, describeException(error)));
        }
        const QByteArray bytes = output->bytes();
        // An empty stream is taken as a failure rather than writing an empty file over the target.
        if (bytes.isEmpty())
            throw AutomationError(QStringLiteral("Не удалось сохранить файл «%1»: LibreOffice не записал в "
                                                 "него ничего")
                                      .arg(path));
        qCInfo(lcOffice) << "the document is stored:" << bytes.size() << "bytes";
        // The program's writer decides how the file is replaced; its error message, not the
        // office's, is what the caller sees.
        const auto written = platform::writeFileWhole(path, bytes);
        if (!written)
            throw AutomationError(written.error());
        qCInfo(lcOffice) << "the document is written to" << path;
    }

    Reference<css::frame::XModel> document_;
};

class Documents : public WordObject {
public:
    explicit Documents(std::shared_ptr<ApplicationState> state) : state_(std::move(state)) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        // The connection is a single instance shared by every Documents object, so documents added
        // through any of them show up in all.
        OfficeConnection& office = OfficeConnection::instance();
        if (is(member, "Add")) {
            expectKind(kind, {CallKind::Method});
            // Up to four arguments are accepted as in Word, but only the first, the template, is
            // used.
            expectArgs(args, 0, 4);
            // Asking for the running desktop may start the office if it is not up.
            const Reference<css::frame::XDesktop2> desktop = office.runningDesktop();
            OUString url("private:factory/swriter");
            Sequence<css::beans::PropertyValue> properties(1);
            properties.getArray()[0].Name = "Hidden";
            properties.getArray()[0].Value <<= true;
            QString path;
            // No argument or an empty string gives a blank Writer document with only Hidden set.
            if (!args.empty() && !args[0].toString().isEmpty()) {
                path = args[0].toString();
                // The template must be an existing regular file; a folder or a missing path fails
                // here before the office is asked.
                if (!QFileInfo(path).isFile())
                    throw AutomationError(QStringLiteral("Файл шаблона не найден: %1").arg(path));
                url = toOUString(
                    QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
                // AsTemplate is appended only when a template was given, growing the sequence from
                // one property to two.
                properties.realloc(2);
                properties.getArray()[1].Name = "AsTemplate";
                properties.getArray()[1].Value <<= true;
            }
            Reference<css::lang::XComponent> component =
                desktop->loadComponentFromURL(url, "_blank", 0, properties);
            // A load that gives nothing, or a component that is not a model, is treated as a
            // failure.
            Reference<css::frame::XModel> document(component, UNO_QUERY);
            if (!document.is()) {
                // A component that loaded but is no model is closed first, so it is not left
                // hidden in the office.
                if (component.is()) {
                    Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
                    if (closeable.is())
                        closeable->close(true);
                }
                throw AutomationError(QStringLiteral("Не удалось открыть шаблон: %1").arg(path));
            }
            // Registered with the connection so Documents.Item, Count and Selection can find it
            // later.
            office.addDocument(document);
            qCInfo(lcOffice) << "a new document from"
                             << (path.isEmpty() ? QStringLiteral("no template") : path);
            // The Visible flag is read at Add time; documents added while it was false stay hidden
            // even if it is set true later.
            if (state_->visible)
                showDocument(document);
            return new Document(document);
        }
        if (is(member, "Item")) {
            expectKind(kind, {CallKind::Method, CallKind::PropertyGet});
            expectArgs(args, 1, 1);
            const qint32 index = args[0].toInt();
            // The list is taken once for this call, so the bounds check and the lookup below see
            // the same documents.
            const auto open = office.openDocuments();
            if (index < 1 || size_t(index) > open.size())
                throw AutomationError(QStringLiteral("Документа номер %1 нет: открыто документов: %2")
                                          .arg(index)
                                          .arg(open.size()));
            // Index 1 is open[0], the first in the connection's list.
            return new Document(open[size_t(index - 1)]);
        }
        if (is(member, "Count")) {
            expectKind(kind, {CallKind::PropertyGet});
            // Counts the documents the connection has recorded.
            return qint32(office.openDocuments().size());
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    std::shared_ptr<ApplicationState> state_;
};

class Application : public WordObject {
public:
    // Each Application starts hidden, with state of its own that every Documents it hands out
    // shares.
    Application() : state_(std::make_shared<ApplicationState>()) {}

protected:
    Variant answer(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        if (is(member, "Visible")) {
            expectKind(kind, {CallKind::PropertyGet, CallKind::PropertyPut});
            if (kind == CallKind::PropertyGet)
                return state_->visible;
            expectArgs(args, 1, 1);
            state_->visible = args[0].toBool();
            return {};
        }
        if (is(member, "Documents")) {
            expectKind(kind, {CallKind::PropertyGet});
            // A new Documents object on each get, all sharing this application's state.
            return new Documents(state_);
        }
        if (is(member, "Selection")) {
            expectKind(kind, {CallKind::PropertyGet});
            // The newest open document's controller: one remote call both finds it open and gives it.
            const Reference<css::frame::XController> controller =
                OfficeConnection::instance().newestController();
            // No open document means no controller; the error is raised in the program's words
            // rather than as a failed query.
            if (!controller.is())
                throw AutomationError(QStringLiteral("Нет открытого документа"));
            Reference<css::text::XTextViewCursorSupplier> supplier(controller, UNO_QUERY_THROW);
            // The Selection holds the view cursor of that controller, not the controller itself.
            return new Selection(supplier->getViewCursor());
        }
        throw AutomationError(Status::UnknownName);
    }

private:
    std::shared_ptr<ApplicationState> state_;
};

// The factory the server registry calls to make a Word.Application object.
Variant createApplication() {
    try {
        // The office is started (or found) at creation, so that a missing office fails here,
        // before any window shows.
        OfficeConnection::instance().ensureRunning();
    } catch (const css::uno::Exception& error) {
        // A failure to start or reach the office becomes an automation error with the office's
        // text.
        throw AutomationError(describeException(error));
    }
    return new Application();
}

} // namespace

// Always registers and returns true; the warm-up is attached only when the office is to be started
// ahead.
bool registerWordServer(OfficeStart start) {
    const QString progId = QStringLiteral("Word.Application");
    office::automation::registerServer(progId, createApplication);
    if (start == OfficeStart::Ahead)
        office::automation::setServerWarmUp(progId, startOfficeAhead);
    return true;
}

// Starts the office in the background so a later Word.Application creation finds it ready.
void startOfficeAhead() {
    OfficeConnection::instance().startInBackground();
}

// Returns true unconditionally here.
bool wordServerBuilt() {
    return true;
}

// Asks the shared connection whether the office is up.
bool officeRunning() {
    return OfficeConnection::instance().running();
}

// The process id the connection holds for the office it started.
qint64 officeProcessId() {
    return OfficeConnection::instance().childProcess();
}

void shutdownOffice() {
    OfficeConnection::instance().shutdown();
}

// The background start is stopped before the connection's state is read.
void releaseOffice() {
    OfficeConnection& office = OfficeConnection::instance();
    office.stopBackground();
    // An office this program started that never made a document is ended, since nothing in it
    // needs keeping.
    if (office.childProcess() > 0 && !office.used()) {
        qCInfo(lcOffice) << "the office" << office.childProcess() << "made no document; it is ended";
        office.shutdown();
    } else if (office.headless()) {
        office.shutdown();
    } else {
        // Otherwise the connection is dropped and the office keeps running with its documents.
        office.disconnect();
    }
}

namespace testing {

// Whether a background start is in progress.
bool officeStartingAhead() {
    return OfficeConnection::instance().startingInBackground();
}

// How many times the connection has started an office.
int officeStarts() {
    return OfficeConnection::instance().starts();
}

std::optional<DocumentInfo> newestDocument() {
    // The watch covers every remote call below; office exceptions become program errors.
    try {
        OfficeConnection::Watch watch;
        const auto open = OfficeConnection::instance().openDocuments();
        // No document yields an empty optional rather than an error.
        if (open.empty())
            return std::nullopt;
        DocumentInfo info;
        // The first entry of the open-documents list is taken as the newest one.
        Reference<css::frame::XStorable> storable(open.front(), UNO_QUERY_THROW);
        // The location is the office's URL as it is, not turned into a local path as FullName
        // does.
        info.location = storable->hasLocation() ? toQString(storable->getLocation()) : QString();
        Reference<css::frame::XTitle> title(open.front(), UNO_QUERY);
        if (title.is())
            info.title = toQString(title->getTitle());
        Reference<css::util::XModifiable> modifiable(open.front(), UNO_QUERY);
        // A document without the modifiable interface reads as not modified.
        info.modified = modifiable.is() && modifiable->isModified();
        return info;
    } catch (const css::uno::Exception& error) {
        throw core::Error(describeException(error));
    }
}

// Unlike SaveAs2, the office itself writes the file here, in the flat OpenDocument text format.
void exportNewestDocument(const QString& path) {
    try {
        OfficeConnection::Watch watch;
        const auto open = OfficeConnection::instance().openDocuments();
        // Fails with a program error when nothing is open.
        if (open.empty())
            throw core::Error(QStringLiteral("Нет открытого документа"));
        Reference<css::frame::XStorable> storable(open.front(), UNO_QUERY_THROW);
        Sequence<css::beans::PropertyValue> properties(2);
        properties.getArray()[0].Name = "FilterName";
        properties.getArray()[0].Value <<= OUString("OpenDocument Text Flat XML");
        properties.getArray()[1].Name = "Overwrite";
        // Overwrite lets an existing file at the path be replaced.
        properties.getArray()[1].Value <<= true;
        storable->storeToURL(
            toOUString(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)),
            properties);
    } catch (const css::uno::Exception& error) {
        throw core::Error(describeException(error));
    }
}

// Counts the documents the connection has recorded.
int openDocumentCount() {
    return int(OfficeConnection::instance().openDocuments().size());
}

// Closes every open document; an office error on one is ignored so the rest are still closed.
void closeAllDocuments() {
    OfficeConnection::Watch watch;
    for (const auto& document : OfficeConnection::instance().openDocuments()) {
        try {
            Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
        } catch (const css::uno::Exception&) {
        }
    }
}

// Loads source hidden, stores it to target with the given filter name, and closes it.
void convertDocument(const QString& source, const QString& target, const QString& filter) {
    // Makes an absolute, fully encoded file URL of a path, for both the source and the target.
    auto url = [](const QString& path) {
        return toOUString(
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
    };
    try {
        // The desktop is taken before the watch starts.
        const Reference<css::frame::XDesktop2> desktop = OfficeConnection::instance().runningDesktop();
        OfficeConnection::Watch watch;
        Sequence<css::beans::PropertyValue> load(1);
        load.getArray()[0].Name = "Hidden";
        load.getArray()[0].Value <<= true;
        Reference<css::lang::XComponent> component =
            desktop->loadComponentFromURL(url(source), "_blank", 0, load);
        Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
        Sequence<css::beans::PropertyValue> store(2);
        store.getArray()[0].Name = "FilterName";
        store.getArray()[0].Value <<= toOUString(filter);
        store.getArray()[1].Name = "Overwrite";
        store.getArray()[1].Value <<= true;
        storable->storeToURL(url(target), store);
        // Closing needs the closeable interface; a component without it fails through
        // UNO_QUERY_THROW.
        Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
    } catch (const css::uno::Exception& error) {
        throw core::Error(describeException(error));
    }
}

} // namespace testing

} // namespace kalibr::office
