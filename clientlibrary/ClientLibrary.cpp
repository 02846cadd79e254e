#include "ClientLibrary.h"

#include "EFIBClientError.h"
#include "core/Exception.h"

#include <QFile>

#include <dlfcn.h>

#include <cerrno>
#include <vector>

namespace rozpakuj {
namespace {

// Stand-ins for the service calls of a library that has none: each fails with
// the client error naming itself.
ISC_STATUS missingAttach(ISC_STATUS*, unsigned short, const ISC_SCHAR*, isc_svc_handle*,
                         unsigned short, const ISC_SCHAR*) {
    throw EFIBClientError(ClientMessage::InterBase6Function, QStringLiteral("isc_service_attach"));
}

ISC_STATUS missingStart(ISC_STATUS*, isc_svc_handle*, isc_resv_handle*, unsigned short,
                        const ISC_SCHAR*) {
    throw EFIBClientError(ClientMessage::InterBase6Function, QStringLiteral("isc_service_start"));
}

ISC_STATUS missingQuery(ISC_STATUS*, isc_svc_handle*, isc_resv_handle*, unsigned short,
                        const ISC_SCHAR*, unsigned short, const ISC_SCHAR*, unsigned short,
                        ISC_SCHAR*) {
    throw EFIBClientError(ClientMessage::InterBase6Function, QStringLiteral("isc_service_query"));
}

ISC_STATUS missingDetach(ISC_STATUS*, isc_svc_handle*) {
    throw EFIBClientError(ClientMessage::InterBase6Function, QStringLiteral("isc_service_detach"));
}

// Converts a dlsym address to the function pointer type of the field it is assigned to.
template <typename Function> Function as(void* address) {
    return reinterpret_cast<Function>(address);
}

} // namespace

QString ClientLibrary::fileNameToLoad() {
    // An empty variable counts as unset.
    const QString overridden = qEnvironmentVariable(FileNameVariable);
    return overridden.isEmpty() ? QString::fromLatin1(DefaultFileName) : overridden;
}

ClientLibrary::ClientLibrary() : ClientLibrary(fileNameToLoad()) {}

ClientLibrary::ClientLibrary(const QString& fileName)
    : fileName_(fileName),
      handle_(dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL)) {
    // A failed dlopen throws before any lookup; an EOSError from a later entry() still unloads the
    // library, because handle_ is already constructed and member destructors run when a
    // constructor throws.
    if (!handle_)
        throw EFIBClientError(ClientMessage::LibraryNotFound, fileName_);

    vaxInteger_ = as<decltype(vaxInteger_)>(entry("isc_vax_integer"));
    sqlCode_ = as<decltype(sqlCode_)>(entry("isc_sqlcode"));
    sqlInterprete_ = as<decltype(sqlInterprete_)>(entry("isc_sql_interprete"));
    // isc_interprete writes into a buffer of unknown size; fb_interpret is told
    // the size. Older libraries have only the former.
    interpret_ = as<decltype(interpret_)>(optionalEntry("fb_interpret"));
    if (!interpret_)
        legacyInterprete_ = as<decltype(legacyInterprete_)>(entry("isc_interprete"));
    bindServiceCalls();
}

ClientLibrary::~ClientLibrary() = default;

void ClientLibrary::Unloader::operator()(void* handle) const {
    dlclose(handle);
}

// Null means the library lacks the name; no error is raised.
void* ClientLibrary::optionalEntry(const char* name) const {
    return dlsym(handle_.get(), name);
}

void* ClientLibrary::entry(const char* name) const {
    // Clears any earlier error so the dlerror() below describes this lookup only.
    dlerror();
    void* address = dlsym(handle_.get(), name);
    if (!address) {
        const char* reason = dlerror();
        // dlsym sets no errno; ENOENT stands for "no such entry point".
        throw EOSError(ENOENT, QString::fromLocal8Bit(reason ? reason : name));
    }
    return address;
}

void ClientLibrary::bindServiceCalls() {
    // Libraries that predate the service calls lack isc_rollback_retaining too;
    // its presence is the cheapest sign of a library new enough.
    hasServiceCalls_ = optionalEntry("isc_rollback_retaining") != nullptr;
    // Without service calls the database calls are not looked up either, so their pointers stay
    // null and they answer isc_unavailable.
    if (!hasServiceCalls_) {
        serviceAttach_ = &missingAttach;
        serviceStart_ = &missingStart;
        serviceQuery_ = &missingQuery;
        serviceDetach_ = &missingDetach;
        return;
    }
    serviceAttach_ = as<decltype(serviceAttach_)>(entry("isc_service_attach"));
    serviceStart_ = as<decltype(serviceStart_)>(entry("isc_service_start"));
    serviceQuery_ = as<decltype(serviceQuery_)>(entry("isc_service_query"));
    serviceDetach_ = as<decltype(serviceDetach_)>(entry("isc_service_detach"));
    // These four are optional even in a library with service calls; a missing one leaves its
    // pointer null.
    attachDatabase_ = as<decltype(attachDatabase_)>(optionalEntry("isc_attach_database"));
    dropDatabase_ = as<decltype(dropDatabase_)>(optionalEntry("isc_drop_database"));
    detachDatabase_ = as<decltype(detachDatabase_)>(optionalEntry("isc_detach_database"));
    databaseInfo_ = as<decltype(databaseInfo_)>(optionalEntry("isc_database_info"));
}

ISC_STATUS ClientLibrary::serviceAttach(ISC_STATUS* status, const QByteArray& serviceName,
                                        isc_svc_handle* handle,
                                        const QByteArray& attachBlock) const {
    return serviceAttach_(status, static_cast<unsigned short>(serviceName.size()),
                          serviceName.constData(), handle,
                          static_cast<unsigned short>(attachBlock.size()), attachBlock.constData());
}

ISC_STATUS ClientLibrary::serviceStart(ISC_STATUS* status, isc_svc_handle* handle,
                                       const QByteArray& request) const {
    return serviceStart_(status, handle, nullptr, static_cast<unsigned short>(request.size()),
                         request.constData());
}

ISC_STATUS ClientLibrary::serviceQuery(ISC_STATUS* status, isc_svc_handle* handle,
                                       QByteArrayView send, const QByteArray& items, char* reply,
                                       unsigned short replySize) const {
    // An empty send block is passed as a null pointer with length 0; the reply goes into the
    // caller's buffer of replySize bytes.
    return serviceQuery_(status, handle, nullptr, static_cast<unsigned short>(send.size()),
                         send.isEmpty() ? nullptr : send.data(),
                         static_cast<unsigned short>(items.size()), items.constData(), replySize,
                         reply);
}

ISC_STATUS ClientLibrary::serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const {
    return serviceDetach_(status, handle);
}

namespace {

// The status of a call the library lacks: isc_unavailable, as the client
// itself answers for an entry point it does not have.
ISC_STATUS unavailable(ISC_STATUS* status) {
    // The caller's status array must hold at least three entries; the nonzero code returned lets
    // callers treat this like any other failed call.
    status[0] = isc_arg_gds;
    status[1] = isc_unavailable;
    status[2] = isc_arg_end;
    return status[1];
}

} // namespace

ISC_STATUS ClientLibrary::attachDatabase(ISC_STATUS* status, const QByteArray& name,
                                         isc_db_handle* handle,
                                         const QByteArray& parameterBlock) const {
    if (!attachDatabase_)
        return unavailable(status);
    // Lengths are passed as short, the type these database calls take.
    return attachDatabase_(status, static_cast<short>(name.size()), name.constData(), handle,
                           static_cast<short>(parameterBlock.size()), parameterBlock.constData());
}

ISC_STATUS ClientLibrary::dropDatabase(ISC_STATUS* status, isc_db_handle* handle) const {
    if (!dropDatabase_)
        return unavailable(status);
    return dropDatabase_(status, handle);
}

ISC_STATUS ClientLibrary::detachDatabase(ISC_STATUS* status, isc_db_handle* handle) const {
    if (!detachDatabase_)
        return unavailable(status);
    return detachDatabase_(status, handle);
}

ISC_STATUS ClientLibrary::databaseInfo(ISC_STATUS* status, isc_db_handle* handle,
                                       const QByteArray& items, char* reply,
                                       short replySize) const {
    if (!databaseInfo_)
        return unavailable(status);
    return databaseInfo_(status, handle, static_cast<short>(items.size()), items.constData(),
                         replySize, reply);
}

long ClientLibrary::vaxInteger(const char* bytes, short length) const {
    return vaxInteger_(bytes, length);
}

int ClientLibrary::sqlCode(const ISC_STATUS* status) {
    return static_cast<int>(sqlCode_(status));
}

QByteArray ClientLibrary::sqlMessage(int sqlCode, int limit) {
    // One byte more than limit, all zero, so the text stays NUL-terminated when the library fills
    // all limit bytes; the QByteArray ends at the first NUL.
    std::vector<char> buffer(static_cast<std::size_t>(limit) + 1, '\0');
    sqlInterprete_(static_cast<short>(sqlCode), buffer.data(), static_cast<short>(limit));
    return QByteArray(buffer.data());
}

std::optional<QByteArray> ClientLibrary::nextMessage(const ISC_STATUS** cursor, int limit) {
    std::vector<char> buffer(static_cast<std::size_t>(limit) + 1, '\0');
    ISC_LONG length = 0;
    // fb_interpret is told the buffer size and moves the cursor past the entries it used.
    if (interpret_) {
        length = interpret_(buffer.data(), static_cast<unsigned>(limit), cursor);
    } else {
        // isc_interprete takes a non-const pointer to the cursor, so it advances a copy that is
        // written back; both paths leave *cursor after the message they read.
        auto* writable = const_cast<ISC_STATUS*>(*cursor);
        length = legacyInterprete_(buffer.data(), &writable);
        *cursor = writable;
    }
    // Zero or less means no further message; otherwise repeated calls with the same cursor yield
    // the messages one by one.
    if (length <= 0)
        return std::nullopt;
    return QByteArray(buffer.data());
}

} // namespace rozpakuj
