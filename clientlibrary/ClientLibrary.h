#pragma once

#include "ServiceCalls.h"
#include "StatusTextSource.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace rozpakuj {

// The database client library, loaded at run time, with the entry points the
// service client needs. Unloaded when the object goes.
class ClientLibrary final : public ServiceCalls, public StatusTextSource {
public:
#ifdef Q_OS_WIN
    static constexpr const char* DefaultFileName = "gds32.dll";
#else
    static constexpr const char* DefaultFileName = "libfbclient.so.2";
#endif
    // Names another library file than DefaultFileName. A test hook: pointing it
    // at a file that does not exist simulates a machine without the client.
    static constexpr const char* FileNameVariable = "ROZPAKUJ_CLIENT_LIBRARY";

    // DefaultFileName, or the file named by FileNameVariable when set.
    [[nodiscard]] static QString fileNameToLoad();

    // Loads fileNameToLoad(). Throws EFIBClientError when the file cannot be
    // loaded and EOSError when an entry point is missing.
    ClientLibrary();
    explicit ClientLibrary(const QString& fileName);
    ~ClientLibrary() override;
    Q_DISABLE_COPY_MOVE(ClientLibrary)

    [[nodiscard]] const QString& fileName() const {
        return fileName_;
    }
    // False for a library without service calls; these then throw EFIBClientError.
    [[nodiscard]] bool hasServiceCalls() const {
        return hasServiceCalls_;
    }

    ISC_STATUS serviceAttach(ISC_STATUS* status, const QByteArray& serviceName,
                             isc_svc_handle* handle, const QByteArray& attachBlock) const override;
    ISC_STATUS serviceStart(ISC_STATUS* status, isc_svc_handle* handle,
                            const QByteArray& request) const override;
    ISC_STATUS serviceQuery(ISC_STATUS* status, isc_svc_handle* handle, QByteArrayView send,
                            const QByteArray& items, char* reply,
                            unsigned short replySize) const override;
    ISC_STATUS serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const override;
    [[nodiscard]] long vaxInteger(const char* bytes, short length) const;

    // The database calls a stopped restore needs to remove the database it
    // began on a server: attach to exactly that file, drop it, or detach.
    // Null handles where the library lacks them (as for the service calls):
    // each then fails with a status of its own.
    ISC_STATUS attachDatabase(ISC_STATUS* status, const QByteArray& name, isc_db_handle* handle,
                              const QByteArray& parameterBlock) const;
    ISC_STATUS dropDatabase(ISC_STATUS* status, isc_db_handle* handle) const;
    ISC_STATUS detachDatabase(ISC_STATUS* status, isc_db_handle* handle) const;
    ISC_STATUS databaseInfo(ISC_STATUS* status, isc_db_handle* handle, const QByteArray& items,
                            char* reply, short replySize) const;

    [[nodiscard]] int sqlCode(const ISC_STATUS* status) override;
    [[nodiscard]] QByteArray sqlMessage(int sqlCode, int limit) override;
    [[nodiscard]] std::optional<QByteArray> nextMessage(const ISC_STATUS** cursor,
                                                        int limit) override;

private:
    struct Unloader {
        void operator()(void* handle) const;
    };

    [[nodiscard]] void* entry(const char* name) const;
    [[nodiscard]] void* optionalEntry(const char* name) const;
    void bindServiceCalls();

    QString fileName_;
    std::unique_ptr<void, Unloader> handle_;
    bool hasServiceCalls_ = false;

    decltype(&isc_service_attach) serviceAttach_ = nullptr;
    decltype(&isc_service_start) serviceStart_ = nullptr;
    decltype(&isc_service_query) serviceQuery_ = nullptr;
    decltype(&isc_service_detach) serviceDetach_ = nullptr;
    decltype(&isc_vax_integer) vaxInteger_ = nullptr;
    decltype(&isc_attach_database) attachDatabase_ = nullptr;
    decltype(&isc_drop_database) dropDatabase_ = nullptr;
    decltype(&isc_detach_database) detachDatabase_ = nullptr;
    decltype(&isc_database_info) databaseInfo_ = nullptr;
    decltype(&isc_sqlcode) sqlCode_ = nullptr;
    decltype(&isc_sql_interprete) sqlInterprete_ = nullptr;
    decltype(&fb_interpret) interpret_ = nullptr;
    // isc_interprete, deprecated in the header: spelled out to keep it quiet.
    ISC_LONG (*legacyInterprete_)(ISC_SCHAR*, ISC_STATUS**) = nullptr;
};

} // namespace rozpakuj
