-- The hints: what each level is about, in every shipped language, keyed by
-- level name, and one line for each kind of bubble or rule, shown on the
-- first level that brings it. The hint card (screen_hint.lua) shows a
-- level's hint at its first start and again from the pause card.
--
-- To change a level's hint, edit its line in `levels`; a level without a
-- line shows only the lines of the kinds it brings (or no card when it
-- brings none). Texts are short: the card wraps them, about three lines.

local hints = {}

-- Languages by the id settings.lua keeps ("base" is English).
hints.language_of = {base = "en", ["de.loc"] = "de"}

-- The controls, shown on level 1 with a drawn pointer.
hints.controls = {
  pull = {en = "Hold the left button: the field under the pointer pulls bubbles in.",
          de = "Linke Taste halten: das Feld unter dem Zeiger zieht Blasen an."},
  push = {en = "Hold the right button: the field pushes bubbles away.",
          de = "Rechte Taste halten: das Feld stößt Blasen ab."},
  keys = {en = "Escape or P pauses, R restarts the level.",
          de = "Escape oder P hält an, R startet das Level neu."},
}

-- The level where the push is first needed: its card shows the push too.
hints.push_level = "l5"

-- What each kind does, shown on the first level that brings it.
hints.kinds = {
  double = {en = "Two bubbles of one colour merge into a double.",
            de = "Zwei Blasen einer Farbe verschmelzen zu einer Doppelblase."},
  triple = {en = "A double and one more of its colour make a triple, which vanishes.",
            de = "Eine Doppelblase und eine weitere ihrer Farbe ergeben eine Dreierblase, die verschwindet."},
  burst = {en = "A double bursts when it meets the other colour.",
           de = "Eine Doppelblase platzt, wenn sie die andere Farbe trifft."},
  gravity = {en = "Gravity bubbles: black ones pull, white ones push. Feed them doubles.",
             de = "Schwerkraftblasen: schwarze ziehen an, weiße stoßen ab. Füttere sie mit Doppelblasen."},
  time = {en = "Time bubbles: black ones speed up what is near, white ones slow it down.",
          de = "Zeitblasen: schwarze beschleunigen, was nahe ist, weiße bremsen es."},
  random = {en = "New bubbles appear while only a few are left.",
            de = "Neue Blasen erscheinen, solange nur wenige übrig sind."},
  wrapping = {en = "The field wraps: what leaves one edge comes back at the other.",
              de = "Das Feld hat keine Ränder: was eine Seite verlässt, kommt auf der anderen zurück."},
}

-- The order kind lines are listed in on one card.
hints.kind_order = {"double", "triple", "burst", "wrapping", "gravity", "time", "random"}

-- The level that brings a kind, where finding it from the spawns would pick
-- another (singles merge into doubles from level 1 on; every level wraps,
-- level 8 is where it matters). Kinds not named here are found from the
-- level list: see kind_first in screen_hint.lua.
hints.first = {double = "l1", wrapping = "l8"}

-- Each level's idea.
hints.levels = {
  l1 = {en = "Pull the three white bubbles together.",
        de = "Ziehe die drei weißen Blasen zusammen."},
  l2 = {en = "These drift apart: catch them before they scatter.",
        de = "Diese treiben auseinander: fang sie ein, bevor sie sich verteilen."},
  l3 = {en = "Each colour merges only with its own.",
        de = "Jede Farbe verschmilzt nur mit ihresgleichen."},
  l4 = {en = "Different colours bounce off each other.",
        de = "Verschiedene Farben prallen voneinander ab."},
  l5 = {en = "Push the black bubbles aside to bring the whites together.",
        de = "Stoße die schwarzen Blasen beiseite, um die weißen zusammenzubringen."},
  l6 = {en = "A double and a single of its colour make a triple.",
        de = "Eine Doppelblase und eine Einzelblase ihrer Farbe ergeben eine Dreierblase."},
  l7 = {en = "Two doubles make a triple and throw a single back.",
        de = "Zwei Doppelblasen ergeben eine Dreierblase und werfen eine Einzelblase zurück."},
  l8 = {en = "Pull across the edge: it is the shortest way.",
        de = "Zieh über den Rand: das ist der kürzeste Weg."},
  l9 = {en = "Let the double meet the other colour.",
        de = "Lass die Doppelblase auf die andere Farbe treffen."},
  l10 = {en = "Two doubles of both colours burst into six singles.",
         de = "Zwei Doppelblasen beider Farben platzen in sechs Einzelblasen."},
  l11 = {en = "Six whites, three blacks, all moving: gather them calmly.",
         de = "Sechs weiße, drei schwarze, alle in Bewegung: sammle sie in Ruhe."},
  l12 = {en = "The doubles sit across the edges.",
         de = "Die Doppelblasen liegen über den Rändern."},
  l13 = {en = "The black gravity bubble pulls: feed it a white double.",
         de = "Die schwarze Schwerkraftblase zieht an: füttere sie mit einer weißen Doppelblase."},
  l14 = {en = "The white gravity bubble pushes: feed it a black double.",
         de = "Die weiße Schwerkraftblase stößt ab: füttere sie mit einer schwarzen Doppelblase."},
  l15 = {en = "Both kinds of gravity at once.",
         de = "Beide Arten von Schwerkraft zugleich."},
  l16 = {en = "A full gravity bubble bursts when it grows once more.",
         de = "Eine volle Schwerkraftblase platzt, wenn sie noch einmal wächst."},
  l17 = {en = "Near the black time bubble everything runs faster.",
         de = "Nahe der schwarzen Zeitblase läuft alles schneller."},
  l18 = {en = "Near the white time bubble everything slows down.",
         de = "Nahe der weißen Zeitblase wird alles langsamer."},
  l19 = {en = "A full time bubble bursts when it grows once more.",
         de = "Eine volle Zeitblase platzt, wenn sie noch einmal wächst."},
  l20 = {en = "New bubbles keep coming: be quick.",
         de = "Es kommen immer neue Blasen: sei schnell."},
  l21 = {en = "Twelve singles: merge them in threes.",
         de = "Zwölf Einzelblasen: verbinde sie zu dritt."},
  l22 = {en = "Doubles and singles: pair each double with one of its colour.",
         de = "Doppel- und Einzelblasen: gib jeder Doppelblase eine ihrer Farbe."},
  l23 = {en = "Four doubles: burst them or merge them.",
         de = "Vier Doppelblasen: lass sie platzen oder verschmelzen."},
  l24 = {en = "Gravity reaches across the edges too.",
         de = "Schwerkraft wirkt auch über die Ränder."},
  l25 = {en = "A bigger black gravity bubble needs two doubles.",
         de = "Eine größere schwarze Schwerkraftblase braucht zwei Doppelblasen."},
  l26 = {en = "A bigger white gravity bubble needs two doubles.",
         de = "Eine größere weiße Schwerkraftblase braucht zwei Doppelblasen."},
  l27 = {en = "Time and gravity together.",
         de = "Zeit und Schwerkraft zusammen."},
  l28 = {en = "A bigger white time bubble.",
         de = "Eine größere weiße Zeitblase."},
  l29 = {en = "Bubbles arrive in waves: clear each before the next.",
         de = "Blasen kommen in Wellen: räume jede vor der nächsten ab."},
  l30 = {en = "Random bubbles on a busy field.",
         de = "Zufällige Blasen auf einem vollen Feld."},
  l31 = {en = "Grow the black gravity bubble, then clear the whites.",
         de = "Lass die schwarze Schwerkraftblase wachsen, dann räume die weißen ab."},
  l32 = {en = "Grow the white gravity bubble, then clear the blacks.",
         de = "Lass die weiße Schwerkraftblase wachsen, dann räume die schwarzen ab."},
  l33 = {en = "Two big time bubbles.",
         de = "Zwei große Zeitblasen."},
  l34 = {en = "Two black gravity bubbles.",
         de = "Zwei schwarze Schwerkraftblasen."},
  l35 = {en = "Feed each gravity bubble the right double.",
         de = "Füttere jede Schwerkraftblase mit der richtigen Doppelblase."},
  l36 = {en = "Nine fast whites.",
         de = "Neun schnelle weiße Blasen."},
  l37 = {en = "A time bubble in a crowd.",
         de = "Eine Zeitblase im Gedränge."},
  l38 = {en = "Waves of doubles.",
         de = "Wellen von Doppelblasen."},
  l39 = {en = "Make both big gravity bubbles burst.",
         de = "Bring beide großen Schwerkraftblasen zum Platzen."},
  l40 = {en = "Gravity while new bubbles come.",
         de = "Schwerkraft, während neue Blasen kommen."},
  l41 = {en = "A big black gravity bubble and a white time bubble.",
         de = "Eine große schwarze Schwerkraftblase und eine weiße Zeitblase."},
  l42 = {en = "Twelve bubbles in waves.",
         de = "Zwölf Blasen in Wellen."},
  l43 = {en = "A full white time bubble among doubles.",
         de = "Eine volle weiße Zeitblase zwischen Doppelblasen."},
  l44 = {en = "Time, gravity and random bubbles.",
         de = "Zeit, Schwerkraft und zufällige Blasen."},
  l45 = {en = "All four special bubbles.",
         de = "Alle vier besonderen Blasen."},
  l46 = {en = "Gravity in waves.",
         de = "Schwerkraft in Wellen."},
  l47 = {en = "Six fast doubles across the edges.",
         de = "Sechs schnelle Doppelblasen über den Rändern."},
  l48 = {en = "Two half-grown time bubbles.",
         de = "Zwei halb gewachsene Zeitblasen."},
  l49 = {en = "Random bubbles around gravity.",
         de = "Zufällige Blasen rund um die Schwerkraft."},
  l50 = {en = "Everything at once.",
         de = "Alles auf einmal."},
}

-- Texts of the card itself (through the translation table).
hints.heading = "Level %d"
hints.close = "Click or press a key to play"

return hints
