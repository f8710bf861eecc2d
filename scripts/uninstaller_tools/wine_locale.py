"""The Windows locale a Wine process starts with, set from the Linux locale variables.

Wine takes the system locale, and with it the ANSI and OEM code pages, from the Linux locale of
LC_CTYPE, and the user's locale and user interface language from that of LC_MESSAGES
(init_locale and unix_to_win_locale in Wine 8's and Wine 10's dlls/ntdll/unix/env.c). It reads
them through the C library. A locale the C library does not have reads as "C": Wine then takes
LC_ALL's value for both, whatever it is, but the C library stays in its ASCII locale, and Wine
reads every Linux file name outside ASCII wrongly (each byte's high bit lost: "été" is seen as
"C)tC)"). So the locales are compiled with localedef into a folder of the caller's, named in
LOCPATH, which changes nothing on the machine; and with both there, the code pages and the user
interface language can differ (a Chinese user interface with the code page of Western Europe).
"""

import os
import pathlib
import subprocess

# Locales the C library has no definition of, each compiled from a neighbour's under its own name:
# Wine takes the Windows locale from the name alone (zh_MO.UTF-8 is Macao's Chinese, 0x1404),
# and the C library needs only some definition to answer with that name.
STAND_INS = {"zh_MO": "zh_HK"}


def compiled(folder: str | os.PathLike, *names: str) -> None:
    """Compiles each locale (such as "zh_CN.UTF-8") into folder where it is not there yet, from
    the definitions of Debian's "locales" package."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        if (folder / name / "LC_CTYPE").exists():
            continue
        language, _, charset = name.partition(".")
        done = subprocess.run(["localedef", "-i", STAND_INS.get(language, language),
                               "-f", charset or "UTF-8",
                               str(folder / name)], capture_output=True, text=True)
        if done.returncode != 0 or not (folder / name / "LC_CTYPE").exists():
            raise RuntimeError(f"localedef could not compile {name} (is Debian's package "
                               f"'locales' installed? scripts/install-deps.sh installs it): "
                               f"{done.stderr.strip()[-500:]}")


def environment(ctype: str, messages: str, folder: str | os.PathLike) -> dict[str, str]:
    """The variables that start a Wine process with the code pages of the Linux locale ctype and
    the user interface language of messages (both such as "zh_CN.UTF-8"), the locales compiled
    into folder."""
    compiled(folder, ctype, messages)
    # An empty LC_ALL counts as not set, for the C library and for Wine alike.
    return {"LC_ALL": "", "LOCPATH": str(folder), "LC_CTYPE": ctype, "LC_MESSAGES": messages}
