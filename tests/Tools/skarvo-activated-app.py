#!/usr/bin/python3
# An application that a session bus starts by its name (org.freedesktop.Application), for the
# launch tests of D-Bus activatable desktop entries.
#
#   skarvo-activated-app.py APP-ID LOG WINDOW-PROGRAM WINDOW-ARGUMENT
#
# Each Activate it receives appends "activate" to LOG and starts WINDOW-PROGRAM with
# WINDOW-ARGUMENT (the tests' X client), which opens the app's window. It leaves the bus two
# seconds after the last call.
import subprocess
import sys

from gi.repository import Gio

app_id, log, program, argument = sys.argv[1:5]
app = Gio.Application(application_id=app_id, flags=Gio.ApplicationFlags.IS_SERVICE)


def activated(_):
    with open(log, "a") as out:
        out.write("activate\n")
    subprocess.Popen([program, argument])


app.connect("activate", activated)
app.set_inactivity_timeout(2000)
sys.exit(app.run([sys.argv[0]]))
