"""The install script's words: the player's language, and amounts, speeds and times as the player
reads them.

Every text the script writes for the player goes through `_`, `ngettext` or `pgettext` (or is
marked with `N_` where it is defined, and translated where it is used): Python's gettext, with the
catalogue of the domain "orv_install" in locale/ beside this file
(locale/<language>/LC_MESSAGES/orv_install.mo, compiled when the application is built). The
language is the application's: the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set
(LANGUAGE may list several, "de:fr"); English, the language of the texts themselves, ends the
list, so that a catalogue further down never stands in for it. Where no catalogue fits, the texts
stay English. The catalogue is read at the first text translated: the status query, whose answer
is not for the player to read, reads none.

A text's fields are str.format's named fields ("{name}"), so that a translation may order them as
its language needs.
"""
import collections
import math
import os
import time

DOMAIN = "orv_install"
CATALOGUES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "locale")
LANGUAGE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


def wanted_languages(environment):
    """The player's languages, in their order, up to English or the plain "C" locale."""
    value = next((environment[v] for v in LANGUAGE_VARIABLES if environment.get(v)), "")
    wanted = []
    for name in filter(None, value.split(":")):
        if name.startswith("en") or name.split(".")[0] in ("C", "POSIX"):
            break
        wanted.append(name)
    return wanted


class Catalogue:
    translation = None


def catalogue():
    if Catalogue.translation is None:
        import gettext
        Catalogue.translation = gettext.translation(
            DOMAIN, CATALOGUES, languages=wanted_languages(os.environ), fallback=True)
    return Catalogue.translation


def _(message):
    return catalogue().gettext(message)


def N_(message):
    """Marks a text that is translated later, where it is used (`_(title)`)."""
    return message


def ngettext(singular, plural, count):
    return catalogue().ngettext(singular, plural, count)


def pgettext(context, message):
    return catalogue().pgettext(context, message)


# ---------------------------------------------------------------------------------------------
# Amounts: decimal units, as the file managers of both platforms show sizes.

UNITS = ((1000 ** 3, "GB", 1), (1000 ** 2, "MB", 1), (1000, "KB", 0), (1, "B", 0))


def decimal(value, places):
    """`value` with `places` decimals, written with the player's decimal sign (2.7, 2,7)."""
    text = f"{value:.{places}f}"
    return text.replace(".", pgettext("decimal sign", ".")) if places else text


def number(value):
    """A number as short as it is exact (2, 2.5), with the player's decimal sign."""
    return f"{value:g}".replace(".", pgettext("decimal sign", "."))


def unit_for(count):
    """The unit a size reads best in: the largest that it fills at least once."""
    return next((unit for unit in UNITS if count >= unit[0]), UNITS[-1])


def number_in(count, unit):
    size, _name, places = unit
    return decimal(count / size, places)


def size(count):
    """A size: "6.3 MB"."""
    unit = unit_for(count)
    return _("{number} {unit}").format(number=number_in(count, unit), unit=unit[1])


def part_of(done, total):
    """How much of a whole there is, both in the whole's unit: "2.7 of 6.3 MB"."""
    unit = unit_for(total)
    return _("{done} of {total} {unit}").format(
        done=number_in(done, unit), total=number_in(total, unit), unit=unit[1])


def speed(per_second):
    """A speed: "400 KB/s"."""
    unit = unit_for(per_second)
    return _("{number} {unit}/s").format(number=number_in(per_second, unit), unit=unit[1])


def time_left(seconds):
    """A time still to go, as exact as it is worth: "about 8 s left", "about 25 min left"."""
    if seconds < 60:
        whole = math.ceil(seconds) if seconds < 10 else 5 * math.ceil(seconds / 5)
        return _("about {seconds} s left").format(seconds=max(1, whole))
    minutes = round(seconds / 60)
    if minutes < 60:
        return _("about {minutes} min left").format(minutes=minutes)
    return _("about {hours} h {minutes} min left").format(hours=minutes // 60, minutes=minutes % 60)


class Pace:
    """How fast an amount grows over the last few seconds, once it has grown for long enough to
    tell, and so how long the rest takes."""

    WINDOW = 5.0  # seconds of history that count
    STEADY = 1.0  # seconds before there is any estimate

    def __init__(self, amount=0):
        self.began = time.monotonic()
        self.samples = collections.deque([(self.began, amount)])

    def add(self, amount):
        now = time.monotonic()
        self.samples.append((now, amount))
        while len(self.samples) > 2 and now - self.samples[1][0] >= self.WINDOW:
            self.samples.popleft()

    def per_second(self):
        """The speed, or None while it is not steady yet."""
        (first, start), (last, amount) = self.samples[0], self.samples[-1]
        if last - self.began < self.STEADY or amount <= start:
            return None
        return (amount - start) / (last - first)

    def seconds_left(self, total):
        rate = self.per_second()
        return None if rate is None else max(0, total - self.samples[-1][1]) / rate
