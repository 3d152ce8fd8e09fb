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
-- level 4 is where it matters). Kinds not named here are found from the
-- level list: see kind_first in screen_hint.lua.
hints.first = {double = "l1", wrapping = "l4"}

-- Each level's idea.
hints.levels = {
  l1 = {en = "Pull the three white bubbles together.",
        de = "Ziehe die drei weißen Blasen zusammen."},
  l2 = {en = "Catch the three drifting blacks before they scatter.",
        de = "Fang die drei treibenden schwarzen Blasen, bevor sie sich verteilen."},
  l3 = {en = "Each colour merges only with its own: make one triple of each.",
        de = "Jede Farbe verschmilzt nur mit ihresgleichen: mache von jeder eine Dreierblase."},
  l4 = {en = "The field wraps: pull across the edge, not the long way round.",
        de = "Das Feld hat keine Ränder: ziehe über die Kante, nicht den langen Weg."},
  l5 = {en = "Push the black out of the way, then pull the whites together.",
        de = "Stoße die schwarze Blase weg, dann ziehe die weißen zusammen."},
  l6 = {en = "Two whites cannot vanish alone: burst a black double on a white first.",
        de = "Zwei weiße können nicht allein verschwinden: lass zuerst eine schwarze Doppelblase an einer weißen platzen."},
  l7 = {en = "Burst the white double on a black, not on a white.",
        de = "Lass die weiße Doppelblase an einer schwarzen platzen, nicht an einer weißen."},
  l8 = {en = "Burst the black double on a white, then pair the rest.",
        de = "Lass die schwarze Doppelblase an einer weißen platzen, dann paare den Rest."},
  l9 = {en = "Two blacks cannot vanish alone: burst a white double on a black first.",
        de = "Zwei schwarze können nicht allein verschwinden: lass zuerst eine weiße Doppelblase an einer schwarzen platzen."},
  l10 = {en = "Four whites and one black: a burst evens the counts.",
         de = "Vier weiße und eine schwarze: ein Platzen gleicht die Zahlen aus."},
  l11 = {en = "Doubles of both colours: each burst makes more to pair.",
         de = "Doppelblasen beider Farben: jedes Platzen bringt mehr zum Paaren."},
  l12 = {en = "One burst first, then make triples.",
         de = "Erst ein Platzen, dann Dreierblasen."},
  l13 = {en = "Drive the black double straight into the white gravity bubble.",
         de = "Treibe die schwarze Doppelblase geradewegs in die weiße Schwerkraftblase."},
  l14 = {en = "Feed the full gravity bubble a white double before the last white.",
         de = "Füttere die volle Schwerkraftblase mit einer weißen Doppelblase vor der letzten weißen."},
  l15 = {en = "The bigger white gravity bubble takes two black doubles.",
         de = "Die größere weiße Schwerkraftblase nimmt zwei schwarze Doppelblasen."},
  l16 = {en = "The bigger black gravity bubble takes two white doubles.",
         de = "Die größere schwarze Schwerkraftblase nimmt zwei weiße Doppelblasen."},
  l17 = {en = "Two full gravity bubbles: feed each one its own colour.",
         de = "Zwei volle Schwerkraftblasen: füttere jede mit ihrer eigenen Farbe."},
  l18 = {en = "A full gravity bubble bursts into five: feed it first.",
         de = "Eine volle Schwerkraftblase platzt in fünf: füttere sie zuerst."},
  l19 = {en = "The black gravity bubble holds what touches it: feed it the white double first.",
         de = "Die schwarze Schwerkraftblase hält fest, was sie berührt: füttere sie zuerst mit der weißen Doppelblase."},
  l20 = {en = "Feed each gravity bubble the other colour.",
         de = "Füttere jede Schwerkraftblase mit der anderen Farbe."},
  l21 = {en = "A black time bubble takes doubles too.",
         de = "Auch eine schwarze Zeitblase nimmt Doppelblasen."},
  l22 = {en = "Feed each time bubble the other colour.",
         de = "Füttere jede Zeitblase mit der anderen Farbe."},
  l23 = {en = "Near the black time bubble everything flies fast: catch it after it passes.",
         de = "Nahe der schwarzen Zeitblase fliegt alles schnell: fang es, wenn es vorbei ist."},
  l24 = {en = "Shrink the white time bubble with a black double.",
         de = "Lass die weiße Zeitblase mit einer schwarzen Doppelblase schrumpfen."},
  l25 = {en = "The full white time bubble slows fast whites: feed it a white double.",
         de = "Die volle weiße Zeitblase bremst schnelle weiße: füttere sie mit einer weißen Doppelblase."},
  l26 = {en = "A full time bubble bursts into five.",
         de = "Eine volle Zeitblase platzt in fünf."},
  l27 = {en = "Finish the whites before the black lands where they meet.",
         de = "Werde mit den weißen fertig, bevor die schwarze dort landet, wo sie sich treffen."},
  l28 = {en = "Bubbles come in waves: clear each before the next.",
         de = "Die Blasen kommen in Wellen: räume jede ab, bevor die nächste kommt."},
  l29 = {en = "The third white comes later: burst the white double on a black, not on the late white.",
         de = "Die dritte weiße kommt später: lass die weiße Doppelblase an einer schwarzen platzen, nicht an der späten weißen."},
  l30 = {en = "Doubles arrive one after another.",
         de = "Doppelblasen kommen eine nach der anderen."},
  l31 = {en = "Keep the black double away from the whites until the white gravity bubble comes.",
         de = "Halte die schwarze Doppelblase von den weißen fern, bis die weiße Schwerkraftblase kommt."},
  l32 = {en = "Clear the field before new bubbles come.",
         de = "Räume das Feld ab, bevor neue Blasen kommen."},
  l33 = {en = "Random bubbles and a gravity bubble.",
         de = "Zufällige Blasen und eine Schwerkraftblase."},
  l34 = {en = "Random bubbles of both colours.",
         de = "Zufällige Blasen beider Farben."},
  l35 = {en = "Two gravity bubbles, two doubles of each colour: which double goes where?",
         de = "Zwei Schwerkraftblasen, zwei Doppelblasen jeder Farbe: welche Doppelblase gehört wohin?"},
  l36 = {en = "Everything in waves.",
         de = "Alles in Wellen."},
  l37 = {en = "A time bubble among bursts.",
         de = "Eine Zeitblase zwischen platzenden Blasen."},
  l38 = {en = "Burst the white double on a black as they fly.",
         de = "Lass die weiße Doppelblase im Flug an einer schwarzen platzen."},
  l39 = {en = "Gravity with moving bubbles.",
         de = "Schwerkraft mit bewegten Blasen."},
  l40 = {en = "Two black gravity bubbles.",
         de = "Zwei schwarze Schwerkraftblasen."},
  l41 = {en = "Feed the gravity bubble as the waves come.",
         de = "Füttere die Schwerkraftblase, während die Wellen kommen."},
  l42 = {en = "A full gravity bubble and a full time bubble.",
         de = "Eine volle Schwerkraftblase und eine volle Zeitblase."},
  l43 = {en = "Waves of doubles.",
         de = "Wellen von Doppelblasen."},
  l44 = {en = "A gravity bubble that comes late.",
         de = "Eine Schwerkraftblase, die spät kommt."},
  l45 = {en = "Full bubbles of every kind.",
         de = "Volle Blasen jeder Art."},
  l46 = {en = "Late whites over a white gravity bubble.",
         de = "Späte weiße Blasen über einer weißen Schwerkraftblase."},
  l47 = {en = "Gravity and time together.",
         de = "Schwerkraft und Zeit zusammen."},
  l48 = {en = "Random bubbles around a white gravity bubble.",
         de = "Zufällige Blasen rund um eine weiße Schwerkraftblase."},
  l49 = {en = "Everything at once.",
         de = "Alles auf einmal."},
  l50 = {en = "Time and gravity in waves.",
         de = "Zeit und Schwerkraft in Wellen."},
}

-- Texts of the card itself (through the translation table).
hints.heading = "Level %d"
hints.close = "Click or press a key to play"

return hints
