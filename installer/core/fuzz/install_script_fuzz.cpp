// Any bytes as an install script and as an uninstaller record: read or refused without a crash;
// a record that is read is written and read back unchanged.
#include "ActionMenuData.h"
#include "InstallScript.h"
#include "UninstallRecord.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto script = InstallScript::fromData(bytes)) {
        for (const ActionDictionary &action : script->actionList) {
            (void)actionString(action, QStringLiteral("File Path"));
            (void)scriptBool(action.value(QStringLiteral("Autoplay Movie")));
        }
    }
    if (const auto record = UninstallRecord::fromData(bytes)) {
        const auto again = UninstallRecord::fromData(record->toXml());
        if (!again || again->fileList != record->fileList || again->installerLogPath != record->installerLogPath)
            std::abort();
    }
    return 0;
}
