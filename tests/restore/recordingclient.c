/* A stand-in client library that records what would reach a service manager
 * (its name and the attach block, as hex) in the file named by
 * ROZPAKUJ_FAKE_CLIENT_RECORD, and then refuses the attach. With
 * ROZPAKUJ_FAKE_CLIENT_ANSWER it attaches and answers as a server does:
 * "exists", whose target file exists; "fails", that refuses the start
 * otherwise; "cut", that asks for the archive and then fails (disk full,
 * server stopped). Attached, it tells its version as a server does. */
#include <ibase.h>
#include <iberror.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static ISC_STATUS answer(ISC_STATUS* status, ISC_STATUS code) {
    status[0] = isc_arg_gds;
    status[1] = code;
    status[2] = isc_arg_end;
    return code;
}

static int answering(const char* how) {
    const char* answer = getenv("ROZPAKUJ_FAKE_CLIENT_ANSWER");
    return answer && strcmp(answer, how) == 0;
}

ISC_LONG isc_vax_integer(const ISC_SCHAR* p, short n) {
    ISC_LONG value = 0;
    for (short i = 0; i < n; ++i)
        value |= (ISC_LONG)(unsigned char)p[i] << (8 * i);
    return value;
}

ISC_LONG isc_sqlcode(const ISC_STATUS* s) {
    (void)s;
    return -902;
}

void isc_sql_interprete(short code, ISC_SCHAR* buffer, short size) {
    (void)code;
    snprintf(buffer, (size_t)size, "refused by the recording stand-in");
}

ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** cursor) {
    (void)size;
    (void)cursor;
    buffer[0] = 0;
    return 0;
}

ISC_STATUS isc_rollback_retaining(ISC_STATUS* status, isc_tr_handle* handle) {
    (void)handle;
    return answer(status, 0);
}

ISC_STATUS isc_service_attach(ISC_STATUS* status, unsigned short nameLength, const ISC_SCHAR* name,
                              isc_svc_handle* handle, unsigned short blockLength,
                              const ISC_SCHAR* block) {
    const char* file = getenv("ROZPAKUJ_FAKE_CLIENT_RECORD");
    FILE* out = file ? fopen(file, "a") : NULL;
    if (out) {
        fprintf(out, "%.*s ", (int)nameLength, name);
        for (unsigned short i = 0; i < blockLength; ++i)
            fprintf(out, "%02x", (unsigned char)block[i]);
        fputc('\n', out);
        fclose(out);
    }
    if (answering("exists") || answering("fails") || answering("cut")) {
        *handle = 1;
        return answer(status, 0);
    }
    return answer(status, isc_network_error);
}

/* Queries since the last start. */
static int queries = 0;

ISC_STATUS isc_service_start(ISC_STATUS* status, isc_svc_handle* handle, isc_resv_handle* reserved,
                             unsigned short length, const ISC_SCHAR* request) {
    (void)handle;
    (void)reserved;
    (void)length;
    (void)request;
    queries = 0;
    if (answering("cut"))
        return answer(status, 0);
    if (answering("fails"))
        return answer(status, isc_io_error);
    return answer(status, answering("exists") ? isc_gbak_db_exists : isc_network_error);
}

ISC_STATUS isc_service_query(ISC_STATUS* status, isc_svc_handle* handle, isc_resv_handle* reserved,
                             unsigned short sendLength, const ISC_SCHAR* send,
                             unsigned short itemsLength, const ISC_SCHAR* items,
                             unsigned short replyLength, ISC_SCHAR* reply) {
    static const char version[] = "LI-V3.0.11.33703 Firebird 3.0";
    (void)handle;
    (void)reserved;
    (void)sendLength;
    (void)send;
    if ((answering("exists") || answering("fails") || answering("cut")) && itemsLength > 0 &&
        items[0] == isc_info_svc_server_version && replyLength >= sizeof version + 3) {
        reply[0] = isc_info_svc_server_version;
        reply[1] = (char)(sizeof version - 1);
        reply[2] = 0;
        memcpy(reply + 3, version, sizeof version - 1);
        reply[3 + sizeof version - 1] = isc_info_end;
        return answer(status, 0);
    }
    if (answering("cut") && queries++ == 0 && replyLength >= 9) {
        /* Asks for 1000 bytes of the archive; no output line. */
        const char first[] = {isc_info_svc_stdin, (char)0xE8, 3, 0,           0,
                              isc_info_svc_line,  0,          0, isc_info_end};
        memcpy(reply, first, sizeof first);
        return answer(status, 0);
    }
    return answer(status, isc_network_error);
}

ISC_STATUS isc_service_detach(ISC_STATUS* status, isc_svc_handle* handle) {
    (void)handle;
    return answer(status, 0);
}
