; Orvanta, the sample game: a voyage through eight sectors of the sky, charting stars.
; Assembled by generate.py into the program file of the sample disc image (version 1.0) and of
; the sample patch (version 2.0). A line that begins with "1.0|" or "2.0|" belongs to that
; version only. Syntax: "func NAME ARGUMENTS LOCALS" (locals count the arguments too) ... "end"; labels end with ":"; ";" starts
; a comment; "lt" pushes whether the second value from the top is less than the top one.

.global score
.global charted

func main 0 0
    say "Orvanta: the voyage begins."
    nl
2.0|    say "Patch 2.0: the star charts are corrected."
2.0|    nl
    say "Navigation check: "
    push 20
    call fib
    num
    nl
    call voyage
    pop
    load score
    call ending
    pop
    push 0
    ret
end

func fib 1 4            ; n, a, b, next
    push 0
    setlocal 1
    push 1
    setlocal 2
loop:
    local 0
    jz done
    local 1
    local 2
    add
    setlocal 3
    local 2
    setlocal 1
    local 3
    setlocal 2
    local 0
    push 1
    sub
    setlocal 0
    jmp loop
done:
    local 1
    ret
end

func voyage 0 2         ; sector, stars
    push 1
    setlocal 0
next:
    local 0
    push 9
    lt
    jz over
    local 0
    call chart
    setlocal 1
    load charted
    local 1
    add
    store charted
    load score
    local 1
    local 0
    call bonus
    add
    store score
    local 0
    local 1
    load score
    call report
    pop
    push 1
    wait
    local 0
    push 1
    add
    setlocal 0
    jmp next
over:
    push 0
    ret
end

func chart 1 1          ; the stars of a sector: a Collatz path plus the primes below a bound
    local 0
    push 7
    mul
    push 3
    add
    call collatz
    local 0
    push 5
    mul
    call primes_below
    add
    ret
end

func collatz 1 2        ; n, steps
    push 0
    setlocal 1
loop:
    local 0
    push 1
    eq
    not
    jz done
    local 0
    push 2
    mod
    jz even
    local 0
    push 3
    mul
    push 1
    add
    setlocal 0
    jmp count
even:
    local 0
    push 2
    div
    setlocal 0
count:
    local 1
    push 1
    add
    setlocal 1
    jmp loop
done:
    local 1
    ret
end

func primes_below 1 3   ; n, k, count
    push 0
    setlocal 2
    push 2
    setlocal 1
loop:
    local 1
    local 0
    lt
    jz done
    local 1
    call is_prime
    local 2
    add
    setlocal 2
    local 1
    push 1
    add
    setlocal 1
    jmp loop
done:
    local 2
    ret
end

func is_prime 1 2       ; n, divisor
    push 2
    setlocal 1
loop:
    local 0
    local 1
    local 1
    mul
    lt
    jz check
    push 1
    ret
check:
    local 0
    local 1
    mod
    jz composite
    local 1
    push 1
    add
    setlocal 1
    jmp loop
composite:
    push 0
    ret
end

func bonus 2 2          ; stars, sector
1.0|    local 0
1.0|    local 1
1.0|    sub
2.0|    local 0
2.0|    local 1
2.0|    mul
2.0|    local 0
2.0|    local 1
2.0|    call gcd
2.0|    add
    ret
end

func gcd 2 3            ; a, b, rest
loop:
    local 1
    jz done
    local 0
    local 1
    mod
    setlocal 2
    local 1
    setlocal 0
    local 2
    setlocal 1
    jmp loop
done:
    local 0
    ret
end

func report 3 3         ; sector, stars, score
    say "Sector "
    local 0
    num
    say ": "
    local 1
    num
    say " stars charted, score "
    local 2
    num
    nl
    push 0
    ret
end

func ending 1 1         ; score
    say "The voyage is over: "
    load charted
    num
    say " stars charted, final score "
    local 0
    num
    say "."
    nl
    local 0
    call rank
    ret
end

func rank 1 1           ; score
    local 0
    push 1000
    lt
    jz admiral
    say "Rank: cadet."
    nl
    push 0
    ret
admiral:
    say "Rank: admiral."
    nl
    push 0
    ret
end
