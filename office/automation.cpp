/*
 * Implements the late-bound automation layer: reference-counted objects, the Variant that carries
 * arguments and results, and process-wide maps of server factories and warm-ups keyed by ProgID
 * without regard to case. A call goes from Variant::call, get or put through Variant::invoke to
 * the held object's invoke, and foreign exceptions become AutomationError. createObject runs a
 * copy of the registered factory and insists on an object back. ScopedServer swaps a registration
 * in and restores the old one with its warm-up, and the stop check is shared across threads under
 * a mutex.
 */
#include "automation.h"

#include <map>
#include <mutex>

namespace kalibr::office::automation {

QString callKindName(CallKind kind) {
    switch (kind) {
    case CallKind::Method:
        return QStringLiteral("method");
    case CallKind::PropertyGet:
        return QStringLiteral("get");
    case CallKind::PropertyPut:
        return QStringLiteral("put");
    }
    return {};
}

QString statusText(Status status) {
    // The texts the system gives for the corresponding COM status codes.
    switch (status) {
    case Status::InvalidClassString:
        return QStringLiteral("Invalid class string");
    case Status::UnknownName:
        return QStringLiteral("Unknown name");
    case Status::MemberNotFound:
        return QStringLiteral("Member not found");
    case Status::BadParamCount:
        return QStringLiteral("Invalid number of parameters");
    case Status::TypeMismatch:
        return QStringLiteral("Type mismatch");
    case Status::NotAnObject:
        return QStringLiteral("Invalid variant operation");
    case Status::ServerExecFailure:
        return QStringLiteral("Server execution failed");
    }
    return {};
}

// ---- Object ----

void Object::release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
    // acq_rel makes the other holders' writes visible before the delete.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---- Variant ----

Variant::Variant(const QString& value) : type_(Type::String), string_(value) {}
Variant::Variant(const char* utf8) : type_(Type::String), string_(QString::fromUtf8(utf8)) {}
Variant::Variant(const char16_t* value) : type_(Type::String), string_(QString::fromUtf16(value)) {}
Variant::Variant(qint32 value) : type_(Type::Int), int_(value) {}
Variant::Variant(bool value) : type_(Type::Bool), bool_(value) {}
Variant::Variant(Object* object) {
    if (object) {
        type_ = Type::Object;
        object_ = object;
        object_->addRef();
    }
}

Variant::Variant(const Variant& other)
    : type_(other.type_), string_(other.string_), int_(other.int_), bool_(other.bool_),
      object_(other.object_) {
    if (object_)
        object_->addRef();
}

// The source becomes Empty with no object pointer, so its destructor releases nothing and the
// single reference changes owner.
Variant::Variant(Variant&& other) noexcept
    : type_(other.type_), string_(std::move(other.string_)), int_(other.int_), bool_(other.bool_),
      object_(other.object_) {
    other.type_ = Type::Empty;
    other.object_ = nullptr;
}

// Copy first, then move in: the copy takes its reference before the move assignment releases the
// old object, so assigning a Variant that holds the same object as this one never drops its count
// to zero.
Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        // The old object is released only after the new value is in place, as a variant
        // assignment releases the reference it held when it is given a new one.
        Object* old = object_;
        type_ = other.type_;
        string_ = std::move(other.string_);
        int_ = other.int_;
        bool_ = other.bool_;
        object_ = other.object_;
        other.type_ = Type::Empty;
        other.object_ = nullptr;
        if (old)
            old->release();
    }
    return *this;
}

Variant::~Variant() {
    if (object_)
        object_->release();
}

void Variant::clear() {
    *this = Variant();
}

// Bool gives the COM spellings True and False, Empty gives an empty string, and only an Object has
// no string form.
QString Variant::toString() const {
    switch (type_) {
    case Type::String:
        return string_;
    case Type::Int:
        return QString::number(int_);
    case Type::Bool:
        return bool_ ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Empty:
        return QString();
    case Type::Object:
        break;
    }
    throw AutomationError(Status::TypeMismatch);
}

qint32 Variant::toInt() const {
    switch (type_) {
    case Type::Int:
        return int_;
    case Type::Bool:
        return bool_ ? -1 : 0; // a COM Boolean: true is -1
    case Type::Empty:
        return 0;
    case Type::String: {
        bool ok = false;
        // A string converts only when the whole trimmed text parses: " 42 " gives 42, while "4x"
        // or "" falls through to the type mismatch.
        const qint32 value = string_.trimmed().toInt(&ok);
        if (ok)
            return value;
        break;
    }
    case Type::Object:
        break;
    }
    throw AutomationError(Status::TypeMismatch);
}

bool Variant::toBool() const {
    switch (type_) {
    case Type::Bool:
        return bool_;
    case Type::Int:
        return int_ != 0;
    case Type::Empty:
        return false;
    case Type::String:
    case Type::Object:
        break;
    }
    throw AutomationError(Status::TypeMismatch);
}

Object* Variant::object() const {
    return type_ == Type::Object ? object_ : nullptr;
}

QString Variant::describe() const {
    switch (type_) {
    case Type::Empty:
        return QStringLiteral("<empty>");
    case Type::String:
        return QLatin1Char('"') + string_ + QLatin1Char('"');
    case Type::Int:
        return QString::number(int_);
    case Type::Bool:
        return bool_ ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Object:
        return QStringLiteral("<object>");
    }
    return {};
}

Variant Variant::call(const QString& member, std::initializer_list<Variant> args) const {
    return invoke(member, CallKind::Method, std::vector<Variant>(args));
}

Variant Variant::get(const QString& member, std::initializer_list<Variant> args) const {
    return invoke(member, CallKind::PropertyGet, std::vector<Variant>(args));
}

// A put is an invoke with the new value as its only argument; its result is dropped.
void Variant::put(const QString& member, const Variant& value) const {
    invoke(member, CallKind::PropertyPut, {value});
}

Variant Variant::invoke(const QString& member, CallKind kind, const std::vector<Variant>& args) const {
    if (type_ != Type::Object)
        throw AutomationError(Status::NotAnObject);
    // Hold the object for the length of the call, whatever the call does to this Variant.
    Ref<Object> target(object_);
    try {
        return target->invoke(member, kind, args);
    } catch (const core::Error&) {
        throw;
    } catch (const std::exception& error) {
        throw AutomationError(QString::fromLocal8Bit(error.what()));
    }
}

// Equal only for the same type and value; objects compare by identity, so two Variants holding one
// object are equal and two distinct objects never are.
bool operator==(const Variant& a, const Variant& b) {
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
    case Variant::Type::Empty:
        return true;
    case Variant::Type::String:
        return a.string_ == b.string_;
    case Variant::Type::Int:
        return a.int_ == b.int_;
    case Variant::Type::Bool:
        return a.bool_ == b.bool_;
    case Variant::Type::Object:
        return a.object_ == b.object_;
    }
    return false;
}

// ---- registry ----

namespace {
// Orders ProgIDs without regard to case, so "Ab.Cd" and "ab.cd" are one key in both maps.
struct CaseInsensitiveLess {
    bool operator()(const QString& a, const QString& b) const {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};

std::map<QString, ServerFactory, CaseInsensitiveLess>& servers() {
    static std::map<QString, ServerFactory, CaseInsensitiveLess> registry;
    return registry;
}

std::map<QString, ServerWarmUp, CaseInsensitiveLess>& warmUps() {
    static std::map<QString, ServerWarmUp, CaseInsensitiveLess> registry;
    return registry;
}

QString withProgId(const QString& description, const QString& progId) {
    return description + QStringLiteral(", ProgID: \"") + progId + QLatin1Char('"');
}
} // namespace

// The old entry is taken out before the new one goes in because emplace would not replace an
// existing key; an empty factory is never stored, which is how a ProgID is removed.
ServerFactory registerServer(const QString& progId, ServerFactory factory) {
    auto& registry = servers();
    ServerFactory previous;
    if (auto it = registry.find(progId); it != registry.end()) {
        previous = std::move(it->second);
        registry.erase(it);
    }
    if (factory)
        registry.emplace(progId, std::move(factory));
    // A warm-up belongs to the server it was set for.
    warmUps().erase(progId);
    return previous;
}

void setServerWarmUp(const QString& progId, ServerWarmUp warmUp) {
    // A warm-up is kept only for a ProgID that has a server at this moment, so one set before its
    // server is registered is dropped.
    if (!warmUp || !isRegistered(progId))
        warmUps().erase(progId);
    else
        warmUps()[progId] = std::move(warmUp);
}

bool warmUpServer(const QString& progId) {
    const auto it = warmUps().find(progId);
    if (it == warmUps().end())
        return false;
    const ServerWarmUp warmUp = it->second; // a copy, as for a factory
    warmUp();
    return true;
}

bool isRegistered(const QString& progId) {
    return servers().count(progId) != 0;
}

// The warm-up is saved before registerServer, which erases it.
ScopedServer::ScopedServer(const QString& progId, ServerFactory factory) : progId_(progId) {
    if (const auto it = warmUps().find(progId); it != warmUps().end())
        previousWarmUp_ = it->second;
    previous_ = registerServer(progId, std::move(factory));
}

// The factory is restored first because registerServer erases the warm-up and setServerWarmUp
// keeps one only for a registered ProgID; with no previous factory the warm-up ends up removed as
// well.
ScopedServer::~ScopedServer() {
    registerServer(progId_, std::move(previous_));
    setServerWarmUp(progId_, std::move(previousWarmUp_));
}

namespace {
std::mutex& stopCheckMutex() {
    static std::mutex mutex;
    return mutex;
}
StopCheck& currentStopCheck() {
    static StopCheck check;
    return check;
}
} // namespace

void setStopCheck(StopCheck check) {
    std::lock_guard<std::mutex> lock(stopCheckMutex());
    currentStopCheck() = std::move(check);
}

bool stopRequested() {
    StopCheck check;
    {
        // Asked from a server's own threads too (a start in the background).
        std::lock_guard<std::mutex> lock(stopCheckMutex());
        // Copied under the lock and called after it is released, so a slow check does not hold up
        // setStopCheck or other askers; an unset check means no stop.
        check = currentStopCheck();
    }
    return check && check();
}

Variant createObject(const QString& progId) {
    auto& registry = servers();
    const auto it = registry.find(progId);
    // A missing ProgID and an entry with an empty factory both fail as an invalid class string
    // followed by the ProgID.
    if (it == registry.end() || !it->second)
        throw AutomationError(withProgId(statusText(Status::InvalidClassString), progId));
    const ServerFactory factory = it->second; // a copy: the factory may change the registry
    Variant object;
    try {
        object = factory();
    } catch (const core::Error& error) {
        throw AutomationError(withProgId(error.message(), progId));
    } catch (const std::exception& error) {
        throw AutomationError(withProgId(QString::fromLocal8Bit(error.what()), progId));
    }
    // A factory that returns without an object counts as a server that could not be started.
    if (!object.isObject())
        throw AutomationError(withProgId(statusText(Status::ServerExecFailure), progId));
    return object;
}

} // namespace kalibr::office::automation
